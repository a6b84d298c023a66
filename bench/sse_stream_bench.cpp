// Per-delta cost of reading a streamed reply: server-sent-event framing and decoding plus
// assembly in the partial message builder. A long reply must cost the same per delta as a
// short one, so nothing may copy the whole message for each event.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_pump.hpp"

namespace {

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

std::size_t streamReply(std::string_view body) {
  brivel::agent::PartialMessageBuilder builder("anthropic-messages", "anthropic", "bench");
  brivel::agent::SSEPump pump([&builder](const brivel::agent::SSEEvent& event) {
    builder.appendTextDelta(event.data);
  });
  for (std::size_t offset = 0; offset < body.size(); offset += kNetworkReadBytes) {
    pump.push(body.substr(offset, kNetworkReadBytes));
  }
  pump.endOfBody();
  pump.finish();
  const auto* text = builder.content.front().getIf<brivel::agent::AssistantContentBlock::Text>();
  return text->text.size();
}

void BM_StreamReply(benchmark::State& state) {
  const auto replyBytes = static_cast<std::size_t>(state.range(0));
  const auto deltas = static_cast<std::size_t>(state.range(1));
  const auto body = makeBody(replyBytes, deltas);
  // Checked once before timing, so a broken path is never timed.
  if (streamReply(body) != replyBytes / deltas * deltas) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(streamReply(body));
  state.counters["per_delta"] = benchmark::Counter(
      static_cast<double>(deltas), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

}  // namespace

// A 1 MB reply in 50,000 deltas against a 10 KB reply in deltas of the same size.
BENCHMARK(BM_StreamReply)->Args({1'000'000, 50'000})->Args({10'000, 500});

BENCHMARK_MAIN();
