// What the Responses stream adapter costs per delta, and how fast a cancelled reply ends.
//
// BM_ResponsesReplay runs a recorded reply (text in 5 to 20-character deltas, with 50 tool
// calls spread through it, each streaming its arguments) through the SSE reader and the
// adapter (event decoding, message assembly and one engine event with a snapshot per delta).
// Its argument is the reply's length in characters; "time_per_delta" staying flat from the short
// reply to the 200,000-character one shows that a delta costs its own size, not the reply's.
//
// BM_ResponsesCancelDuringSlowBody streams from a local server that sends one delta and then
// goes silent; "cancel_to_end_ms" is the time from cancelling the call's signal to the end of
// its stream (the goal is well under 100 ms).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/provider/responses/responses_event_handler.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/stream_options.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"

namespace responses_replay_bench {

using brivel::agent::AssistantMessageEvent;
using brivel::agent::ResponsesEventHandler;
using brivel::agent::SSEEvent;
using brivel::agent::SSEPump;

constexpr std::size_t kNetworkReadBytes = 4096;
constexpr int kToolCalls = 50;

constexpr std::string_view kWords[] = {"The",
                                       " quick brown fox",
                                       " jumps",
                                       " over the lazy",
                                       " dog.",
                                       " Caf\xC3\xA9",
                                       " na\xC3\xAFve text",
                                       " \\\"q\\\"",
                                       "\\n\\n",
                                       " and so on,",
                                       " \xE4\xB8\xAD\xE6\x96\x87",
                                       " some `code`;"};

std::string event(std::string_view json) { return "data: " + std::string(json) + "\n\n"; }

struct Recorded {
  std::string body;
  std::size_t deltas = 0;
};

// A reply of about `characters` characters of text in deltas of 5 to 20 bytes, framed as the
// service frames it, with a function call (added, argument deltas, done, item done) after
// every fiftieth part of the text.
Recorded makeRecordedReply(std::size_t characters) {
  Recorded recorded;
  auto& body = recorded.body;
  body += event(R"({"type":"response.created","response":{"id":"resp_b","model":"gpt-bench"}})");
  std::size_t written = 0;
  std::size_t word = 0;
  int calls = 0;
  const auto callEvery = characters / kToolCalls;
  while (written < characters) {
    std::string delta;
    while (delta.size() < 5) delta += kWords[word++ % std::size(kWords)];
    if (delta.size() > 20) delta.resize(20);
    // Never end inside an escape or a multi-byte character.
    while (!delta.empty() &&
           (delta.back() == '\\' || (static_cast<unsigned char>(delta.back()) & 0x80U) != 0)) {
      delta.pop_back();
    }
    written += delta.size();
    ++recorded.deltas;
    body += event(R"({"type":"response.output_text.delta","item_id":"msg_b","output_index":0,)"
                  R"("content_index":0,"delta":")" +
                  delta + R"(","logprobs":[]})");
    if (calls < kToolCalls && written >= static_cast<std::size_t>(calls + 1) * callEvery) {
      const auto id = std::to_string(calls++);
      body += event(R"({"type":"response.output_item.added","item":{"type":"function_call",)"
                    R"("id":"fc_)" +
                    id + R"(","call_id":"call_)" + id + R"(","name":"bash"}})");
      for (const auto* piece : {R"({\"comm)", R"(and\":\"ls )", R"(-la\"})"}) {
        body += event(R"({"type":"response.function_call_arguments.delta","item_id":"fc_)" + id +
                      R"(","delta":")" + piece + R"("})");
      }
      body += event(R"({"type":"response.output_item.done","item":{"type":"function_call",)"
                    R"("id":"fc_)" +
                    id + R"(","call_id":"call_)" + id +
                    R"(","name":"bash","arguments":"{\"command\":\"ls -la\"}"}})");
    }
  }
  body += event(R"({"type":"response.completed","response":{"status":"completed","usage":)"
                R"({"input_tokens":1200,"input_tokens_details":{"cached_tokens":800},)"
                R"("output_tokens":60000}}})");
  return recorded;
}

brivel::agent::Model benchModel() {
  brivel::agent::Model model;
  model.id = "gpt-bench";
  model.provider = "openai";
  model.cost = {2.0, 8.0, 0.5, 0.0};
  return model;
}

// Runs the reply through the adapter; gives the events it yielded, or 0 when it did not end
// with the tool calls.
std::size_t replay(std::string_view body, const brivel::agent::Model& model) {
  std::size_t events = 0;
  bool isToolUse = false;
  ResponsesEventHandler handler(model, "openai-responses", "openai", false,
                                [&events, &isToolUse](AssistantMessageEvent event) {
                                  ++events;
                                  if (event.kind() == AssistantMessageEvent::Kind::done) {
                                    isToolUse =
                                        event.getIf<AssistantMessageEvent::Done>()->reason ==
                                        brivel::agent::StopReason::toolUse;
                                  }
                                  benchmark::DoNotOptimize(event);
                                });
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

void BM_ResponsesReplay(benchmark::State& state) {
  const auto recorded = makeRecordedReply(static_cast<std::size_t>(state.range(0)));
  const auto model = benchModel();
  // Checked once before timing, so a broken path is never timed: every delta and every call.
  const auto events = replay(recorded.body, model);
  if (events != recorded.deltas + 2 * kToolCalls + 2) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(replay(recorded.body, model));
  const auto deltas = static_cast<int64_t>(recorded.deltas);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * deltas);
  state.counters["deltas"] = static_cast<double>(deltas);
  state.counters["time_per_delta"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(deltas),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

class BenchAuth final : public brivel::agent::AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return "sk-bench"; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

void BM_ResponsesCancelDuringSlowBody(benchmark::State& state) {
  httplib::Server server;
  std::mutex mutex;
  std::condition_variable released;
  // Each request waits, silent, until the iteration that made it is over.
  int generation = 0;
  server.Post("/v1/responses", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
          const auto delta =
              event(R"({"type":"response.output_text.delta","item_id":"m","delta":"slow"})");
          sink.write(delta.data(), delta.size());
          std::unique_lock lock(mutex);
          const auto mine = generation;
          released.wait_for(lock, std::chrono::seconds(30), [&] { return generation != mine; });
          return false;
        });
  });
  const auto port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  brivel::agent::OpenAIResponsesProvider provider(
      std::make_shared<BenchAuth>(), std::make_shared<brivel::platform::CurlHttpClient>());
  auto model = benchModel();
  model.baseUrl = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  double worstMs = 0;
  double totalMs = 0;
  for (auto _ : state) {
    brivel::agent::StreamOptions options;
    options.signal = std::make_shared<brivel::platform::CancellationSignal>();
    auto stream = provider.stream(model, brivel::agent::Context{}, options);
    std::chrono::steady_clock::time_point cancelledAt;
    bool isAborted = false;
    while (auto received = stream.receive()) {
      if (received->kind() == AssistantMessageEvent::Kind::textDelta) {
        cancelledAt = std::chrono::steady_clock::now();
        options.signal->cancel();
      }
      if (const auto* done = received->getIf<AssistantMessageEvent::Done>()) {
        isAborted = done->reason == brivel::agent::StopReason::aborted;
      }
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - cancelledAt;
    if (!isAborted) std::abort();
    worstMs = std::max(worstMs, elapsed.count());
    totalMs += elapsed.count();
    {
      std::scoped_lock lock(mutex);
      ++generation;
    }
    released.notify_all();
  }
  state.counters["cancel_to_end_ms"] = totalMs / static_cast<double>(state.iterations());
  state.counters["worst_cancel_to_end_ms"] = worstMs;
  server.stop();
  serving.join();
}

BENCHMARK(BM_ResponsesReplay)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesCancelDuringSlowBody)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace responses_replay_bench
