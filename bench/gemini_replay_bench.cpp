// What a streamed Gemini reply costs per chunk as the reply grows. BM_GeminiReplay runs a
// recorded-shape reply of N text chunks (and a few thought chunks and a function call)
// through the SSE reader and the provider's reply handler, which decodes each chunk, grows
// the message and hands one engine event with a snapshot per part. The time per item should
// stay flat from 1,000 to 50,000 chunks: a cost that grew with the reply would show as a
// rising time per item.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/provider/gemini/gemini_reply_handler.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/sse_pump.hpp"

namespace gemini_replay_bench {

using brivel::agent::AssistantMessageEvent;
using brivel::agent::GeminiReplyHandler;
using brivel::agent::GeminiService;
using brivel::agent::SSEEvent;
using brivel::agent::SSEPump;

constexpr std::size_t kNetworkReadBytes = 4096;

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

std::string chunkEvent(std::string_view parts, std::string_view tail = {}) {
  std::string event = R"(data: {"candidates":[{"content":{"role":"model","parts":[)";
  event += parts;
  event += R"(]},"index":0)";
  event += tail;
  event += "}]}\r\n\r\n";
  return event;
}

// A Gemini reply of `chunks` text chunks, framed as the service frames it, with thoughts first
// and a function call with its signature last.
std::string makeRecordedReply(std::size_t chunks) {
  std::string body;
  for (int thought = 0; thought < 20; ++thought) {
    body += chunkEvent(R"({"text":"Considering the question.","thought":true})");
  }
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    body +=
        chunkEvent(R"({"text":")" + std::string(kFragments[chunk % std::size(kFragments)]) + "\"}");
  }
  body += chunkEvent(
      R"({"functionCall":{"name":"write","args":{"path":"out.txt","content":"text"}},"thoughtSignature":"U0lH"})",
      R"(,"finishReason":"STOP")");
  body +=
      R"(data: {"usageMetadata":{"promptTokenCount":1200,"candidatesTokenCount":60000,"cachedContentTokenCount":800,"thoughtsTokenCount":300,"totalTokenCount":62300}})"
      "\r\n\r\n";
  return body;
}

brivel::agent::Model benchModel() {
  brivel::agent::Model model;
  model.id = "google/gemini-bench";
  model.api = "google-generative-ai";
  model.provider = "google";
  model.cost = {1.25, 10.0, 0.31, 0.0};
  return model;
}

// Runs the whole reply through the handler; gives the events it yielded, or 0 when the reply
// did not end as the recording says.
std::size_t replay(std::string_view body, const brivel::agent::Model& model) {
  std::size_t events = 0;
  bool isToolUse = false;
  GeminiReplyHandler handler(GeminiService::geminiApi, model, "google", "gemini-bench",
                             [&events, &isToolUse](AssistantMessageEvent event) {
                               ++events;
                               if (event.kind() == AssistantMessageEvent::Kind::done) {
                                 isToolUse = event.getIf<AssistantMessageEvent::Done>()->reason ==
                                             brivel::agent::StopReason::toolUse;
                               }
                               benchmark::DoNotOptimize(event);
                             },
                             "bench-key");
  handler.start();
  SSEPump pump([&handler](const SSEEvent& event) { handler.handle(event); });
  for (std::size_t offset = 0; offset < body.size(); offset += kNetworkReadBytes) {
    pump.push(body.substr(offset, kNetworkReadBytes));
  }
  pump.endOfBody();
  pump.finish();
  handler.finish(false);
  return isToolUse ? events : 0;
}

void BM_GeminiReplay(benchmark::State& state) {
  const auto chunks = static_cast<std::size_t>(state.range(0));
  const auto body = makeRecordedReply(chunks);
  const auto model = benchModel();
  // Checked once before timing, so a broken path is never timed.
  if (replay(body, model) < chunks) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(replay(body, model));
  // Items are chunks: the time per item is the per-chunk cost at this reply length.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunks));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}

BENCHMARK(BM_GeminiReplay)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace gemini_replay_bench
