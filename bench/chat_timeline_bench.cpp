// The transcript reducer's cost per live event at two transcript lengths: a streaming delta
// must cost the same at 100 and at 50,000 messages, since the timeline shares the sealed ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/model/chat_timeline_reducer.hpp"

namespace chat_timeline_bench {

using brivel::chat::ChatTimelineReducer;
namespace agent = brivel::agent;

agent::AgentEventEntry entry(int64_t index, agent::AgentEvent event) {
  agent::AgentEventEntry result;
  result.id = agent::AgentEventID("e" + std::to_string(index));
  result.timestamp = index * 1000;
  result.event = std::move(event);
  return result;
}

// A stored history of `messages` sealed messages: prompts and one-paragraph replies.
std::vector<agent::AgentEventEntry> history(int64_t messages) {
  std::vector<agent::AgentEventEntry> page;
  int64_t index = 0;
  for (int64_t turn = 0; turn < messages / 2; ++turn) {
    const agent::TurnID turnId("t" + std::to_string(turn));
    page.push_back(entry(index++, agent::AgentEvent::prompted(
                                      {turnId, std::nullopt, {agent::AgentContent::text("question")}})));
    page.push_back(entry(index++, agent::AgentEvent::contentCompleted(
                                      {turnId, agent::ContentBlockID("b"), agent::LLMCallID("l"),
                                       agent::AgentContent::text(std::string(400, 'x'))})));
    page.push_back(entry(index++, agent::AgentEvent::turnEnded({turnId, {}})));
  }
  return page;
}

agent::AgentEvent delta(const std::string& text) {
  return agent::AgentEvent::contentDelta({agent::TurnID("live"), agent::ContentBlockID("b"),
                                          agent::LLMCallID("l"),
                                          agent::ContentDeltaValue::text(text)});
}

void BM_StreamingDelta(benchmark::State& state) {
  const auto messages = state.range(0);
  ChatTimelineReducer reducer([] { return int64_t{0}; });
  auto timeline = reducer.replaceAll(history(messages), false);
  const auto restart = agent::AgentEvent::contentCompleted(
      {agent::TurnID("live"), agent::ContentBlockID("b"), agent::LLMCallID("l"),
       agent::AgentContent::text(std::string(200, 'y'))});
  reducer.applyDurable(entry(-1, restart));
  const auto piece = delta("word ");
  timeline = reducer.applyDelta(piece);
  if (timeline->sealedMessages.size() != static_cast<std::size_t>(messages) ||
      !timeline->streamingMessage || timeline->streamingMessage->content.size() != 1) {
    state.SkipWithError("the reducer did not build the expected timeline");
    return;
  }
  // The render engine keeps the last timeline while the next is made, as here. The block's
  // text is set back now and then, so every size streams into a reply of the same length.
  constexpr int kDeltasPerReply = 200;
  int deltas = 0;
  int64_t restarts = 0;
  for (auto _ : state) {
    if (++deltas == kDeltasPerReply) {
      deltas = 0;
      timeline = reducer.applyDurable(entry(-2 - restarts++, restart));
    }
    timeline = reducer.applyDelta(piece);
    benchmark::DoNotOptimize(timeline);
  }
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_StreamingDelta)->Arg(100)->Arg(50'000)->Unit(benchmark::kMicrosecond);

// Sealing copies the list of references to the sealed messages once per ended turn.
void BM_TurnEnd(benchmark::State& state) {
  ChatTimelineReducer reducer([] { return int64_t{0}; });
  auto timeline = reducer.replaceAll(history(state.range(0)), false);
  int64_t turn = 0;
  for (auto _ : state) {
    const agent::TurnID turnId("live" + std::to_string(turn++));
    reducer.applyDelta(agent::AgentEvent::contentDelta(
        {turnId, agent::ContentBlockID("b"), agent::LLMCallID("l"),
         agent::ContentDeltaValue::text("done")}));
    timeline = reducer.applyDurable(
        entry(-1 - turn, agent::AgentEvent::turnEnded({turnId, {}})));
    benchmark::DoNotOptimize(timeline);
  }
}
BENCHMARK(BM_TurnEnd)->Arg(100)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace chat_timeline_bench
