#pragma once

#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/provider_test_support.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/http/curl_http_client.hpp"
#include "support/manual_main_queue.hpp"

// A session library in a scratch directory, a local Messages server behind the "anthropic"
// route, and the main thread as a queue the test drains.
namespace brivel::runtime::session_testing {

using agent::anthropic_test::CannedReply;
using agent::anthropic_test::messagesReply;
using agent::anthropic_test::MessagesServer;

/// Records every value an observable takes, from the moment of subscribing.
template <class T>
class Recorder {
 public:
  explicit Recorder(const Observable<T>& observable) : observable_(observable) {
    token_ = observable.subscribe([this](const T& value) { values_.push_back(value); });
  }
  ~Recorder() { observable_.unsubscribe(token_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  [[nodiscard]] const std::vector<T>& values() const { return values_; }
  void clear() { values_.clear(); }

 private:
  const Observable<T>& observable_;
  typename Observable<T>::Token token_ = 0;
  std::vector<T> values_;
};

struct SessionFixture {
  agent::history_testing::ScratchDirectory scratch;
  std::filesystem::path workspace = scratch.path() / "workspace";
  std::shared_ptr<agent::FileSessionLibrary> library =
      std::make_shared<agent::FileSessionLibrary>(scratch.path() / "library");
  MessagesServer server;
  ManualMainQueue main;

  explicit SessionFixture(std::vector<CannedReply> replies = {messagesReply("Done.")})
      : server(std::move(replies)) {
    std::filesystem::create_directories(workspace);
  }

  [[nodiscard]] agent::RuntimeBindings bindings(const std::string& cwd = {}) const {
    auto auth = std::make_shared<agent::provider_test::FakeAuthStorage>(
        std::map<std::string, std::string>{{"anthropic", "sk-test"}});
    auto registry = std::make_shared<agent::StreamRegistry>();
    registry->registerProvider(std::make_shared<agent::AnthropicProvider>(
        auth, std::make_shared<platform::CurlHttpClient>()));
    const auto folder = cwd.empty() ? workspace.string() : cwd;
    return agent::RuntimeBindings(
        registry, [] { return agent::PosixToolset().makeTools(); },
        std::make_shared<agent::PosixExecutionEnv>(folder), auth, library,
        scratch.path() / "agent", folder);
  }

  /// The built-in routes, with "anthropic" reaching the local server.
  [[nodiscard]] SessionModels models() {
    SessionModels models;
    models.routes.at("anthropic").baseUrl = server.baseUrl();
    return models;
  }

  [[nodiscard]] agent::SessionMetadata createStored() {
    return library->create(agent::SessionCreateOptions{workspace.string(), {}, {}, {}}).metadata;
  }

  [[nodiscard]] std::shared_ptr<Session> makeSession(const agent::SessionMetadata& metadata) {
    return Session::create(bindings(), metadata, main.executor(), models());
  }

  /// Drains the main queue as tasks arrive until `isDone` holds; fails the test otherwise. The
  /// queue's own limit only ends a hang: under the sanitizers, among a dozen copies at a load
  /// of forty, the store's listing of a few sessions with titles of a megabyte took past 20 s.
  void waitFor(const std::function<bool()>& isDone, const char* what) {
    ASSERT_TRUE(main.runUntil(isDone)) << "timed out waiting for " << what;
  }

  /// A started session of a new stored one, with a turn whose reply streams and then stalls
  /// (the fixture's first reply must stall) under way.
  [[nodiscard]] std::shared_ptr<Session> startBusySession() {
    auto session = makeSession(createStored());
    start(*session);
    session->send("busy");
    waitFor([&] { return session->isStreaming().value(); }, "the busy turn");
    server.waitForRequests(1);
    return session;
  }

  /// Starts `session` and waits until it has started with its stored history shown (or failed
  /// to start).
  void start(Session& session, SessionStartOptions options = {}) {
    session.start(std::move(options));
    waitFor(
        [&] {
          return !session.isLoadingHistory().value() &&
                 (session.isStarted().value() || session.error().value().has_value());
        },
        "the start");
  }
};

/// A reply that streams its first text and then goes silent until the client leaves.
inline CannedReply stalledReply() {
  auto reply = messagesReply("Working on it");
  reply.body = reply.body.substr(0, reply.body.find("event: content_block_stop"));
  reply.stallsAfterBody = true;
  return reply;
}

/// `reply` sent up to the end of its last content block, where it waits until the server's
/// stalls are released and then ends as it should: a test sees the turn mid-stream.
inline CannedReply gatedReply(CannedReply reply) {
  const auto gate = reply.body.find("event: message_delta");
  reply.bodyAfterStall = reply.body.substr(gate);
  reply.body.resize(gate);
  reply.stallsAfterBody = true;
  return reply;
}

/// A reply refusing the prompt, as the Messages API refuses an invalid request.
inline CannedReply refusal() {
  return CannedReply{.status = 400,
                     .body = R"({"type":"error","error":{"type":"invalid_request_error",)"
                             R"("message":"prompt refused"}})",
                     .contentType = "application/json"};
}

/// Whether the recorded flag rose and fell again after that: a whole turn was seen.
inline bool roseAndFell(const std::vector<bool>& values) {
  const auto first = std::find(values.begin(), values.end(), true);
  return first != values.end() && std::find(first, values.end(), false) != values.end();
}

/// Whether `future` holds its outcome already.
template <class Future>
bool isReady(const Future& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

/// A selection of `model` on the "anthropic" route.
inline ComposerSelection anthropicSelection(const std::string& model,
                                            agent::ReasoningLevel reasoning =
                                                agent::ReasoningLevel::off,
                                            SandboxMode sandbox = SandboxMode::fullAccess) {
  ComposerSelection selection;
  selection.model = ModelSelection{model, "anthropic"};
  selection.reasoning = reasoning;
  selection.sandboxMode = sandbox;
  return selection;
}

/// The two stores of a stored session (or those named) held as another process holds them
/// while it has the session open: an flock on each store's folder, taken through descriptors
/// of its own (flock locks belong to an open file, so they exclude this process's own stores
/// as well).
class StoresHeldElsewhere {
 public:
  explicit StoresHeldElsewhere(const std::filesystem::path& sessionFolder,
                               const std::vector<std::string>& stores = {"agent-history",
                                                                         "events"}) {
    for (const auto& store : stores) {
      const auto folder = sessionFolder / store;
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      platform::FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      EXPECT_TRUE(handle.isOpen()) << folder;
      EXPECT_EQ(::flock(handle.get(), LOCK_EX | LOCK_NB), 0) << folder;
      handles_.push_back(std::move(handle));
    }
  }
  /// The other process ends: its locks go with it.
  void release() { handles_.clear(); }

 private:
  std::vector<platform::FileDescriptor> handles_;
};

}  // namespace brivel::runtime::session_testing
