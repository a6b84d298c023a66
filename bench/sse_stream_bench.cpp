// Per-delta cost of a streamed reply. BM_StreamReply times the reader alone (server-sent-event
// framing and decoding, assembly in the partial message builder, one snapshot per delta);
// BM_StreamReplyThroughAgentCore times the whole path a reply takes: reader, builder, one
// event per delta through a stream function's channel, the run loop and an AgentCore with one
// listener. A long reply must cost the same per delta as a short one, so nothing on the way
// may copy the whole message for each event.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <benchmark/benchmark.h>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "platform/channel.hpp"

namespace sse_stream_bench {

using brivel::agent::AgentCore;
using brivel::agent::AgentLoopEvent;
using brivel::agent::AssistantMessageEvent;
using brivel::agent::PartialMessageBuilder;

constexpr std::size_t kNetworkReadBytes = 4096;

// A body of `deltas` text events whose payloads add up to `replyBytes`.
std::string makeBody(std::size_t replyBytes, std::size_t deltas) {
  const auto deltaBytes = replyBytes / deltas;
  std::string body;
  body.reserve(deltas * (deltaBytes + 32));
  for (std::size_t index = 0; index < deltas; ++index) {
    body += "event: content_block_delta\ndata: ";
    body.append(deltaBytes, static_cast<char>('a' + index % 26));
    body += "\n\n";
  }
  return body;
}

// Reads `body` as the network would hand it over, turning every event into a text delta of
// the builder and handing each resulting stream event to `send`.
template <class Send>
void readReply(std::string_view body, PartialMessageBuilder& builder, const Send& send) {
  brivel::agent::SSEPump pump([&builder, &send](const brivel::agent::SSEEvent& event) {
    const auto index = builder.appendTextDelta(event.data);
    send(AssistantMessageEvent::textDelta(static_cast<int64_t>(index), event.data,
                                          builder.snapshot()));
  });
  for (std::size_t offset = 0; offset < body.size(); offset += kNetworkReadBytes) {
    pump.push(body.substr(offset, kNetworkReadBytes));
  }
  pump.endOfBody();
  pump.finish();
}

std::size_t streamReply(std::string_view body) {
  PartialMessageBuilder builder("anthropic-messages", "anthropic", "bench");
  std::size_t lastIndex = 0;
  readReply(body, builder, [&lastIndex](const AssistantMessageEvent& event) {
    lastIndex += event.snapshot().contentCount();
  });
  benchmark::DoNotOptimize(lastIndex);
  return builder.snapshot().textAt(0).size();
}

void setPerDeltaCounters(benchmark::State& state, std::size_t deltas, std::size_t bodyBytes) {
  state.counters["per_delta"] = benchmark::Counter(
      static_cast<double>(deltas),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["deltas/s"] = benchmark::Counter(static_cast<double>(deltas),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bodyBytes));
}

void BM_StreamReply(benchmark::State& state) {
  const auto replyBytes = static_cast<std::size_t>(state.range(0));
  const auto deltas = static_cast<std::size_t>(state.range(1));
  const auto body = makeBody(replyBytes, deltas);
  // Checked once before timing, so a broken path is never timed.
  if (streamReply(body) != replyBytes / deltas * deltas) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(streamReply(body));
  setPerDeltaCounters(state, deltas, body.size());
}

// A provider in miniature: the stream function starts a reader thread over the canned body,
// as a real provider reads its HTTP reply, and the run loop consumes its channel.
class ScriptedProvider {
 public:
  explicit ScriptedProvider(std::string body) : body_(std::move(body)) {}

  brivel::agent::StreamFn streamFn() {
    return [this](const brivel::agent::Model&, const brivel::agent::Context&,
                  const brivel::agent::StreamOptions&) {
      auto [sender, receiver] = brivel::platform::Channel<AssistantMessageEvent>::make();
      reader_ = std::jthread([this, sender = std::move(sender)] {
        PartialMessageBuilder builder("anthropic-messages", "anthropic", "bench");
        sender.send(AssistantMessageEvent::start(builder.snapshot()));
        readReply(body_, builder, [&sender](AssistantMessageEvent event) {
          sender.send(std::move(event));
        });
        sender.send(AssistantMessageEvent::done(builder.stopReason, builder.snapshot()));
        sender.finish();
      });
      return std::move(receiver);
    };
  }

 private:
  std::string body_;
  // Joined when the next request starts or the provider goes.
  std::jthread reader_;
};

void BM_StreamReplyThroughAgentCore(benchmark::State& state) {
  const auto replyBytes = static_cast<std::size_t>(state.range(0));
  const auto deltas = static_cast<std::size_t>(state.range(1));
  const auto body = makeBody(replyBytes, deltas);
  ScriptedProvider provider(body);
  AgentCore core{brivel::agent::AgentState{},
                 std::nullopt,
                 brivel::agent::ToolExecutionMode::parallel,
                 brivel::agent::QueueMode::oneAtATime,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 provider.streamFn(),
                 brivel::agent::defaultConvertToLlm};
  // A listener as a transcript view has it: it looks at each delta, never copies the reply.
  std::size_t receivedBytes = 0;
  core.subscribe([&receivedBytes](const AgentLoopEvent& event, const auto&) {
    const auto* update = event.getIf<AgentLoopEvent::MessageUpdate>();
    if (!update) return;
    if (const auto* delta =
            update->assistantMessageEvent.getIf<AssistantMessageEvent::TextDelta>()) {
      receivedBytes += delta->delta.size();
    }
  });

  const auto runOnce = [&] {
    receivedBytes = 0;
    core.reset();
    core.prompt("write", {});
    return receivedBytes;
  };
  const auto expectedBytes = replyBytes / deltas * deltas;
  if (runOnce() != expectedBytes) std::abort();
  const auto finalState = core.state();
  const auto* reply = finalState.messages.back().getIf<brivel::agent::AssistantMessage>();
  if (reply == nullptr || reply->content.size() != 1) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(runOnce());
  setPerDeltaCounters(state, deltas, body.size());
}

// A 1 MB reply in 50,000 deltas against a 10 KB reply in deltas of the same size.
BENCHMARK(BM_StreamReply)->Args({1'000'000, 50'000})->Args({10'000, 500});
BENCHMARK(BM_StreamReplyThroughAgentCore)
    ->Args({1'000'000, 50'000})
    ->Args({10'000, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace sse_stream_bench
