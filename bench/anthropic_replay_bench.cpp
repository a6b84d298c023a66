// What the Anthropic provider's event handling costs on top of reading the reply's server-sent
// events. BM_SSEReaderAlone frames and decodes a recorded 2 MB Messages stream; BM_AnthropicReplay
// runs the same bytes through the provider's handler as well (event decoding, message assembly
// and one engine event with a snapshot per delta). The gap between the two is the handler's
// share; "overhead_vs_reader" on the second gives it as a fraction of the reader's time.
// BM_DeltaEventFloor times the part of that share no provider can avoid. BM_LargeToolCall streams
// one tool call of 4, 16 and 30 MiB of arguments: its bytes per second stay level when assembling
// a call costs time in proportion to its size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/provider/anthropic/anthropic_event_handler.hpp"
#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_pump.hpp"

namespace anthropic_replay_bench {

using brivel::agent::AnthropicEventHandler;
using brivel::agent::AssistantMessageEvent;
using brivel::agent::SSEEvent;
using brivel::agent::SSEPump;

constexpr std::size_t kNetworkReadBytes = 4096;
constexpr std::size_t kRecordedBytes = 2'000'000;

// Text fragments of the sizes and kinds a model streams: words, punctuation, escapes and
// non-ASCII text.
constexpr std::string_view kFragments[] = {
    "The",
    " quick brown fox",
    " jumps over",
    " the lazy dog.",
    "\\n\\n",
    " Here is \\\"quoted\\\" text",
    " and some code:",
    " `let x = 1;`",
    " caf\\u00e9",
    " na\xC3\xAFve r\xC3\xA9sum\xC3\xA9",
    " \\u4e2d\\u6587",
    " and so on,",
};

std::string dataLine(std::string_view json) {
  return "event: x\ndata: " + std::string(json) + "\n\n";
}

// A Messages stream of about kRecordedBytes: a text block of many small deltas, then a tool
// call whose arguments stream in fragments, framed as the service frames it.
std::string makeRecordedStream() {
  std::string body;
  body += dataLine(
      R"({"type":"message_start","message":{"id":"msg_bench","type":"message","role":"assistant","model":"claude-bench","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":1200,"cache_creation_input_tokens":0,"cache_read_input_tokens":800,"output_tokens":1}}})");
  body += dataLine(
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
  std::size_t count = 0;
  while (body.size() < kRecordedBytes * 9 / 10) {
    const auto fragment = kFragments[count++ % std::size(kFragments)];
    body +=
        "event: content_block_delta\ndata: "
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")";
    body += fragment;
    body += "\"}}\n\n";
    if (count % 200 == 0) body += dataLine(R"({"type": "ping"})");
  }
  body += dataLine(R"({"type":"content_block_stop","index":0})");
  body += dataLine(
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_bench","name":"write","input":{}}})");
  body += dataLine(
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"out.txt\", \"content\": \""}})");
  while (body.size() < kRecordedBytes) {
    body +=
        "event: content_block_delta\ndata: "
        R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"line of file text\\n"}})"
        "\n\n";
  }
  body += dataLine(
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"}"}})");
  body += dataLine(R"({"type":"content_block_stop","index":1})");
  body += dataLine(
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":60000}})");
  body += dataLine(R"({"type":"message_stop"})");
  return body;
}

// A reply of one write call whose content streams in fragments until the arguments hold
// `argumentBytes`.
std::string makeToolCallStream(std::size_t argumentBytes) {
  std::string body;
  body += dataLine(
      R"({"type":"message_start","message":{"id":"msg_bench","type":"message","role":"assistant","model":"claude-bench","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":1,"output_tokens":1}}})");
  body += dataLine(
      R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_bench","name":"write","input":{}}})");
  body += dataLine(
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"out.txt\", \"content\": \""}})");
  constexpr std::string_view kLine = "line of file text, long enough to be a typical delta\\n";
  for (std::size_t held = 0; held < argumentBytes; held += kLine.size() - 1) {
    body +=
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":")";
    body += kLine;
    body += "\"}}\n\n";
  }
  body += dataLine(
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"\"}"}})");
  body += dataLine(R"({"type":"content_block_stop","index":0})");
  body += dataLine(
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":1}})");
  body += dataLine(R"({"type":"message_stop"})");
  return body;
}

template <class OnEvent>
void pumpInNetworkPieces(std::string_view body, OnEvent onEvent) {
  SSEPump pump(onEvent);
  for (std::size_t offset = 0; offset < body.size(); offset += kNetworkReadBytes) {
    pump.push(body.substr(offset, kNetworkReadBytes));
  }
  pump.endOfBody();
  pump.finish();
}

std::size_t readerAlone(std::string_view body) {
  std::size_t dataBytes = 0;
  pumpInNetworkPieces(body,
                      [&dataBytes](const SSEEvent& event) { dataBytes += event.data.size(); });
  return dataBytes;
}

brivel::agent::Model benchModel() {
  brivel::agent::Model model;
  model.id = "claude-bench";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.cost = {3.0, 15.0, 0.3, 3.75};
  return model;
}

// Runs the whole reply through the handler; gives the events it yielded and checks the end.
std::size_t replay(std::string_view body, const brivel::agent::Model& model) {
  std::size_t events = 0;
  bool isToolUse = false;
  AnthropicEventHandler handler(
      model, "anthropic", "claude-bench", [&events, &isToolUse](AssistantMessageEvent event) {
        ++events;
        if (event.kind() == AssistantMessageEvent::Kind::done) {
          isToolUse = event.getIf<AssistantMessageEvent::Done>()->reason ==
                      brivel::agent::StopReason::toolUse;
        }
        benchmark::DoNotOptimize(event);
      });
  handler.start();
  pumpInNetworkPieces(body, [&handler](const SSEEvent& event) { handler.handle(event); });
  handler.finish(false);
  return isToolUse ? events : 0;
}

double readerSecondsPerRun(std::string_view body) {
  // A private measurement of the reader, so the replay can report its share directly.
  constexpr int kRuns = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kRuns; ++run) benchmark::DoNotOptimize(readerAlone(body));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kRuns;
}

void BM_SSEReaderAlone(benchmark::State& state) {
  const auto body = makeRecordedStream();
  if (readerAlone(body) == 0) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(readerAlone(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

void BM_AnthropicReplay(benchmark::State& state) {
  const auto body = makeRecordedStream();
  const auto model = benchModel();
  // Checked once before timing, so a broken path is never timed.
  const auto events = replay(body, model);
  if (events < 10'000) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(replay(body, model));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.counters["events"] = static_cast<double>(events);
  const auto readerSeconds = readerSecondsPerRun(body);
  const auto replayStart = std::chrono::steady_clock::now();
  constexpr int kRuns = 20;
  for (int run = 0; run < kRuns; ++run) benchmark::DoNotOptimize(replay(body, model));
  const std::chrono::duration<double> replayElapsed =
      std::chrono::steady_clock::now() - replayStart;
  state.counters["overhead_vs_reader"] = replayElapsed.count() / kRuns / readerSeconds - 1.0;
}

// What every delta costs whatever the provider: the fragment added to the message, a snapshot
// of the message taken, and an event carrying both handed on and dropped. The replay's cost per
// event above this floor is what the provider's own reading adds.
void BM_DeltaEventFloor(benchmark::State& state) {
  constexpr int kDeltas = 15'000;
  std::size_t events = 0;
  const brivel::agent::AnthropicEventSink sink = [&events](AssistantMessageEvent event) {
    ++events;
    benchmark::DoNotOptimize(event);
  };
  for (auto _ : state) {
    brivel::agent::PartialMessageBuilder builder("anthropic-messages", "anthropic", "m");
    for (int delta = 0; delta < kDeltas; ++delta) {
      const auto fragment = kFragments[static_cast<std::size_t>(delta) % std::size(kFragments)];
      const auto index = builder.appendTextDelta(fragment);
      sink(AssistantMessageEvent::textDelta(static_cast<int64_t>(index), std::string(fragment),
                                            builder.snapshot()));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDeltas);
  benchmark::DoNotOptimize(events);
}

void BM_LargeToolCall(benchmark::State& state) {
  const auto body = makeToolCallStream(static_cast<std::size_t>(state.range(0)) << 20);
  const auto model = benchModel();
  if (replay(body, model) == 0) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(replay(body, model));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

BENCHMARK(BM_LargeToolCall)->Arg(4)->Arg(16)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SSEReaderAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicReplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaEventFloor)->Unit(benchmark::kMillisecond);

}  // namespace anthropic_replay_bench
