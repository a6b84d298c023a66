// Opening a stored session whose event log holds 50,000 durable events: the session's reader
// folds the whole branch into its runtime state off the main thread, which receives one state.
// Measured from start() until that state has reached the main thread; the log is written
// directly outside the timed loop, in the log's own line forms. The CPU column counts every
// thread of the process, since the reading and decoding run on threads of their own.
//
// BM_SessionPromptReachesModel times what the user waits for instead: from opening a session
// through the sidebar's store, with a prompt typed at once and sent as the window sends it once
// the session has started, until that prompt reaches a model server on 127.0.0.1. For a new
// session and for stored sessions of 1,000 and 50,000 entries (as many tree entries and
// events), alone in the library or beside 5,000 other sessions in 50 workspaces. Its counter
// from_send_ms is the part of that from the send, once the session has started, while its
// history is still being shown: what a prompt waits for in a session that is already open.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/agent_runtime_event_reducer.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "fake_messages_server.hpp"
#include "platform/http/curl_http_client.hpp"
#include "session_bench_support.hpp"
#include "stored_session.hpp"
#include "stored_session_library.hpp"

namespace session_fold_bench {

using namespace brivel::agent;
namespace fs = std::filesystem;
using brivel::runtime::Session;
using brivel::runtime::SessionStore;

constexpr const char* kLastModel = "bench-last-model";

AgentEvent lastEvent() {
  Model model;
  model.id = kLastModel;
  model.provider = "anthropic";
  return AgentEvent::modelChanged(ModelChanged{std::nullopt, model});
}

// Replies of one text block, nine to a turn.
AgentEvent eventNumber(int64_t number, int64_t count) {
  if (number == count - 1) return lastEvent();
  const auto turn = TurnID("turn-" + std::to_string(number / 10));
  if (number % 10 == 9) return AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()});
  return AgentEvent::contentCompleted(
      ContentCompleted{turn, ContentBlockID("block-" + std::to_string(number)), LLMCallID("call"),
                       AgentContent::text(std::string(200, 'x'))});
}

// Turns as a working session stores them: a prompt, reasoning, a tool call and its result,
// the model calls with their model and usage, the answer.
AgentEvent turnEventNumber(int64_t number, int64_t count) {
  if (number == count - 1) return lastEvent();
  const auto turn = TurnID("turn-" + std::to_string(number / 10));
  const auto call = LLMCallID("call-" + std::to_string(number / 5));
  const auto block = ContentBlockID("block-" + std::to_string(number));
  const ToolCallID toolCall("toolu_" + std::to_string(number / 10));
  Model model;
  model.id = "claude-sonnet-4-5";
  model.name = "Claude Sonnet 4.5";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.baseUrl = "https://api.anthropic.com";
  model.reasoning = true;
  model.input = {"text", "image"};
  model.contextWindow = 200'000;
  model.maxTokens = 64'000;
  model.cost = {3, 15, 0.3, 3.75};
  Usage usage;
  usage.input = 1200 + number;
  usage.output = 340;
  usage.cacheRead = 800;
  usage.totalTokens = 2340 + number;
  usage.cost = {0.0036, 0.0051, 0.00024, 0.0, 0.00894};
  switch (number % 10) {
    case 0:
      return AgentEvent::prompted(
          Prompted{turn, "message-" + std::to_string(number),
                   {AgentContent::text("Please look at src/main.cpp and fix the build.")}});
    case 1:
      return AgentEvent::reasoningCompleted(ReasoningCompleted{
          turn, block, call, std::string(300, 'r'), std::string(120, 's'), false});
    case 2:
      return AgentEvent::toolCallCompleted(ToolCallCompleted{
          turn, toolCall, call, "bash",
          JSONValue::object({{"command", "make -C build 2>&1 | tail -20"}, {"timeout", 120}})});
    case 3:
      return AgentEvent::llmCallCompleted(
          LLMCallCompleted{call, LLMRunPurpose::userTurn, model, "msg_" + std::to_string(number),
                           usage});
    case 4:
      return AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
          toolCall, ToolCallResult::success({AgentContent::text(std::string(800, 'o'))})});
    case 5:
    case 6:
    case 7:
      return AgentEvent::contentCompleted(
          ContentCompleted{turn, block, call, AgentContent::text(std::string(200, 'x'))});
    case 8:
      return AgentEvent::llmCallCompleted(
          LLMCallCompleted{call, LLMRunPurpose::userTurn, model, "msg_" + std::to_string(number),
                           usage});
    default:
      return AgentEvent::turnEnded(TurnEnded{turn, TurnEndReason::completed()});
  }
}

template <AgentEvent (*EventNumber)(int64_t, int64_t)>
void startFoldingStoredHistory(benchmark::State& state) {
  const auto events = state.range(0);
  const auto stored = brivel::bench::storeSession(
      events, [events](int64_t number) { return EventNumber(number, events); });
  brivel::bench::BenchMainQueue main;
  const auto bindings = stored.bindings();
  const auto openOnce = [&] {
    auto session = Session::create(bindings, stored.metadata, main.executor());
    session->start();
    main.runUntil(
        [&] { return session->model().value() && session->model().value()->id == kLastModel; });
    return session;
  };
  if (!openOnce()) throw std::runtime_error("the history was not folded");
  main.drain();
  for (auto _ : state) {
    auto session = openOnce();
    state.PauseTiming();
    session.reset();
    main.drain();
    state.ResumeTiming();
  }
  fs::remove_all(stored.scratch);
}

void BM_SessionStartFoldsStoredHistory(benchmark::State& state) {
  startFoldingStoredHistory<eventNumber>(state);
}

void BM_SessionStartFoldsStoredTurns(benchmark::State& state) {
  startFoldingStoredHistory<turnEventNumber>(state);
}

// A credential store that holds one key for every provider.
class OneKey final : public AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return "sk-bench"; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

// A stored session of `entries` tree entries and as many events, as the prompt benchmarks use.
brivel::bench::StoredSession storeTurns(int64_t entries) {
  auto stored = brivel::bench::storeSession(
      entries, [entries](int64_t number) { return turnEventNumber(number, entries); });
  auto manager = stored.library->open(stored.metadata);
  for (int64_t entry = 0; entry < entries; ++entry) {
    (void)manager->appendCustomEntry("bench-filler", std::nullopt);
  }
  return stored;
}

// The engine's part of the prompt's wait that grows with the history: the library opening the
// session's tree, which a start does before it can make the harness.
void BM_SessionLibraryOpensForPrompt(benchmark::State& state) {
  const auto stored = storeTurns(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(stored.library->open(stored.metadata));
  fs::remove_all(stored.scratch);
}

void BM_SessionPromptReachesModel(benchmark::State& state) {
  const auto entries = state.range(0);
  const auto otherSessions = state.range(1);
  const auto stored = storeTurns(entries);
  // Spread over 50 workspaces, the session's own among them.
  constexpr int64_t kWorkspaces = 50;
  for (int64_t index = 0; index < otherSessions; ++index) {
    const auto cwd = index % kWorkspaces == 0
                         ? stored.metadata.cwd
                         : "/home/user/project" + std::to_string(index % kWorkspaces);
    brivel::bench::writeStoredSession(stored.library->root(), cwd, index);
  }
  brivel::bench::FakeMessagesServer server(0);
  auto auth = std::make_shared<OneKey>();
  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(std::make_shared<AnthropicProvider>(
      auth, std::make_shared<brivel::platform::CurlHttpClient>()));
  const auto makeBindings = [&](const std::string& cwd) {
    return brivel::agent::RuntimeBindings(
        registry, [] { return PosixToolset().makeTools(); },
        std::make_shared<PosixExecutionEnv>(cwd), auth, stored.library, stored.scratch / "agent",
        cwd);
  };
  brivel::runtime::SessionModels models;
  models.routes.at("anthropic").baseUrl = server.baseUrl();
  brivel::bench::BenchMainQueue main;
  // The sidebar's store, loaded as at the app's start: the window opens a session by its row.
  const auto store =
      SessionStore::create(makeBindings(stored.metadata.cwd), main.executor(), models);
  bool isLoaded = false;
  store->reload([&] { isLoaded = true; });
  main.runUntil([&] { return isLoaded; });
  if (static_cast<int64_t>(store->sessions().value().size()) != otherSessions + 1) {
    throw std::runtime_error("the store does not list every session");
  }

  // Gives the time from opening the session, with a prompt typed at once and held until the
  // start has ended as the window holds it, until the prompt arrived; then lets the turn end
  // and the history be shown before the session is stopped.
  struct Waits {
    double fromOpen = 0;
    double fromSend = 0;
  };
  const auto promptOnce = [&] {
    const auto asked = server.requests().size();
    const auto started = std::chrono::steady_clock::now();
    auto session = store->session(stored.metadata.id, makeBindings);
    session->start();
    main.runUntil([&] { return session->isStarted().value(); });
    const auto sent = std::chrono::steady_clock::now();
    session->send("Please look at src/main.cpp and fix the build.");
    auto requests = server.requests();
    for (; requests.size() == asked; requests = server.requests()) {
      main.drain();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto arrived = requests.back().arrived;
    session->harness().value()->waitForIdle();
    main.runUntil([&] { return !session->isLoadingHistory().value(); });
    bool isStopped = false;
    store->stopLiveSession(stored.metadata.id, [&] { isStopped = true; });
    main.runUntil([&] { return isStopped; });
    // Gone, with whatever it writes as it closes, before its folder is put back.
    session.reset();
    main.drain();
    return Waits{.fromOpen = std::chrono::duration<double>(arrived - started).count(),
                 .fromSend = std::chrono::duration<double>(arrived - sent).count()};
  };
  // Each prompt adds a turn: after the first, the session is as the app leaves it after a turn,
  // and it is put back so after each timed one, so that every prompt goes to a session of
  // `entries` entries that opens as it usually does.
  (void)promptOnce();
  const fs::path sessionFolder(*stored.metadata.filePath);
  const auto pristine = stored.scratch / "pristine";
  // With its files' times, which the stores may compare to tell whether what they saved is
  // current.
  const auto copyFolder = [](const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& item : fs::recursive_directory_iterator(from)) {
      fs::last_write_time(to / fs::relative(item.path(), from), item.last_write_time());
    }
  };
  copyFolder(sessionFolder, pristine);
  double fromSend = 0;
  for (auto _ : state) {
    const auto waits = promptOnce();
    state.SetIterationTime(waits.fromOpen);
    fromSend += waits.fromSend;
    fs::remove_all(sessionFolder);
    copyFolder(pristine, sessionFolder);
  }
  state.counters["from_send_ms"] =
      benchmark::Counter(1000 * fromSend, benchmark::Counter::kAvgIterations);
  fs::remove_all(stored.scratch);
}

// The fold alone, as the reader runs it over the loaded entries.
void BM_FoldEntries(benchmark::State& state) {
  std::vector<AgentEvent> events;
  for (int64_t number = 0; number < state.range(0); ++number) {
    events.push_back(eventNumber(number, state.range(0)));
  }
  for (auto _ : state) {
    AgentRuntimeEventReducer reducer;
    for (const auto& event : events) reducer.apply(event);
    benchmark::DoNotOptimize(reducer.currentState());
  }
}

BENCHMARK(BM_SessionStartFoldsStoredHistory)
    ->Arg(1'000)
    ->Arg(50'000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStartFoldsStoredTurns)
    ->Arg(1'000)
    ->Arg(50'000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPromptReachesModel)
    ->ArgsProduct({{0, 1'000, 50'000}, {0, 5'000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionLibraryOpensForPrompt)
    ->Arg(0)
    ->Arg(1'000)
    ->Arg(50'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldEntries)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace session_fold_bench
