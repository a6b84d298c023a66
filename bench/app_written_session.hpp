#pragma once

#include <QCoreApplication>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "platform/http/curl_http_client.hpp"
#include "scripted_messages_server.hpp"
#include "stored_session.hpp"
#include "transcript_host_support.hpp"

namespace brivel::bench {

/// One turn as a person has it: the prompt sent and the text blocks the model answers with.
struct WrittenTurn {
  std::string prompt;
  ScriptedMessagesServer::Reply reply;
};

/// A credential store that holds one key for every provider.
class BenchKey final : public agent::AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return "sk-bench"; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

/// Stores a session as the app writes one: the app's live session sends each prompt, as the
/// window sends it, to a scripted Messages server on 127.0.0.1, and the engine stores each turn
/// in both of the session's stores, its history and its event log. `main` must be bound to the
/// Qt event loop of this thread. The session goes to the library at `libraryRoot` (none: a
/// library of its own under its scratch folder), where an app over that folder lists it, and
/// belongs to the folder `workspace` (none: one under its scratch folder).
inline StoredSession writeAppSession(const std::vector<WrittenTurn>& turns,
                                     const runtime::MainExecutor& main,
                                     const std::filesystem::path& libraryRoot = {},
                                     const std::filesystem::path& workspace = {}) {
  std::vector<ScriptedMessagesServer::Reply> replies;
  for (const auto& turn : turns) replies.push_back(turn.reply);
  ScriptedMessagesServer server(std::move(replies));

  auto stored = createScratchSession(libraryRoot, workspace);

  auto auth = std::make_shared<BenchKey>();
  auto registry = std::make_shared<agent::StreamRegistry>();
  registry->registerProvider(std::make_shared<agent::AnthropicProvider>(
      auth, std::make_shared<platform::CurlHttpClient>()));
  const agent::RuntimeBindings bindings(
      registry, [] { return agent::PosixToolset().makeTools(); },
      std::make_shared<agent::PosixExecutionEnv>(stored.metadata.cwd), auth, stored.library,
      stored.scratch / "agent", stored.metadata.cwd);
  runtime::SessionModels models;
  models.routes.at("anthropic").baseUrl = server.baseUrl();

  auto session = runtime::Session::create(bindings, stored.metadata, main, models);
  session->start();
  runUntil([&] { return session->isStarted().value(); });
  const auto harness = session->harness().value();
  for (const auto& turn : turns) {
    // Subscribed before the send, so the turn's end cannot pass unseen.
    auto stream = harness->eventStream(0);
    session->send(turn.prompt);
    while (true) {
      const auto item = stream.live.receive();
      if (!item) throw std::runtime_error("the session ended before its turn");
      const auto* ended = item->event().getIf<agent::TurnEnded>();
      if (ended == nullptr) continue;
      if (ended->reason.which() != agent::TurnEndReason::Case::completed) {
        const auto* failure = ended->reason.failureIf();
        throw std::runtime_error("a turn of the written session did not complete: " +
                                 std::string(failure ? failure->what() : "aborted"));
      }
      break;
    }
    QCoreApplication::processEvents();
  }
  bool isStopped = false;
  session->stop([&] { isStopped = true; });
  runUntil([&] { return isStopped; });
  session.reset();
  QCoreApplication::processEvents();
  return stored;
}

}  // namespace brivel::bench
