#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "agent/harness/agent_harness.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

using session_testing::anthropicSelection;
using session_testing::CannedReply;
using session_testing::messagesReply;
using session_testing::Recorder;
using session_testing::roseAndFell;
using session_testing::SessionFixture;

CannedReply refusal() {
  return CannedReply{.status = 400,
                     .body = R"({"type":"error","error":{"type":"invalid_request_error",)"
                             R"("message":"prompt refused"}})",
                     .contentType = "application/json"};
}

// The newest entry that is not on the current branch: the tip of the branch a retry left.
std::string leftBranchTip(agent::AgentHarness& harness) {
  std::set<std::string> current;
  for (const auto& entry : harness.session()->getBranch(std::nullopt)) current.insert(entry.id());
  std::string tip;
  for (const auto& entry : harness.session()->getEntries()) {
    if (!current.contains(entry.id())) tip = entry.id();
  }
  return tip;
}

TEST(Session, StartOfAnUnknownSessionRecordsTheFailure) {
  SessionFixture fixture;
  agent::SessionMetadata placeholder;
  placeholder.id = "0f0e0d0c-0000-4000-8000-000000000001";
  placeholder.cwd = fixture.workspace.string();
  auto session = fixture.makeSession(placeholder);
  Recorder loading(session->isLoadingHistory());

  fixture.start(*session);

  EXPECT_FALSE(session->isStarted().value());
  EXPECT_FALSE(session->isLoadingHistory().value());
  EXPECT_EQ(loading.values(), (std::vector<bool>{true, false}));
  const std::string expected =
      "start failed: Internal error: Session jsonl not found on disk for id " + placeholder.id +
      "; caller must create it first";
  EXPECT_EQ(session->error().value(), expected);
  ASSERT_TRUE(session->runtimeDiagnostic().value());
  EXPECT_EQ(session->runtimeDiagnostic().value()->source,
            agent::AgentRuntimeDiagnosticSource::session);
  EXPECT_EQ(session->runtimeDiagnostic().value()->message, expected);
  EXPECT_FALSE(session->harness().value());
}

TEST(Session, FirstInstallationFallsBackToARoutableModel) {
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());

  fixture.start(*session, {.skipHistoryLoad = true});

  ASSERT_TRUE(session->isStarted().value());
  ASSERT_TRUE(session->model().value());
  const auto& model = *session->model().value();
  EXPECT_EQ(model.id, "claude-sonnet-4-5");
  EXPECT_EQ(model.provider, "anthropic");
  EXPECT_EQ(model.api, "anthropic-messages");
  EXPECT_EQ(model.baseUrl, fixture.server.baseUrl());
  EXPECT_EQ(session->eventStreamRevision().value(), 1);
  EXPECT_TRUE(session->harness().value());
}

// The whole life of a session over the Messages API: a tool turn, an abort mid-stream, a
// failed turn and its retry, navigation between the two branches, compaction, a model and
// reasoning change, and a reopen that shows the same state.
TEST(Session, DrivesASessionThroughItsCommands) {
  SessionFixture fixture({
      messagesReply("Writing.", {"echo hi > out.txt"}),
      messagesReply("Wrote it."),
      session_testing::stalledReply(),
      refusal(),
      messagesReply("Retried."),
      messagesReply("Fine."),
  });
  auto models = fixture.models();
  models.catalogEntry = [](const std::string& id) -> std::optional<ModelCatalogEntry> {
    if (id != "claude-deep") return std::nullopt;
    return ModelCatalogEntry{"claude-deep", "Claude Deep", true, {"text", "image"}, 200'000,
                             64'000, agent::Model::Cost{3, 15, 0.3, 3.75}};
  };
  const auto stored = fixture.createStored();
  auto session = Session::create(fixture.bindings(), stored, fixture.main.executor(), models);
  Recorder streaming(session->isStreaming());

  // A prompt whose reply calls bash, then answers.
  fixture.start(*session, {.initialText = "write it",
                           .initialSelection = anthropicSelection("claude-test-1")});
  ASSERT_TRUE(session->isStarted().value()) << session->error().value().value_or("");
  fixture.waitFor(
      [&] { return roseAndFell(streaming.values()) && session->model().value() &&
                   session->model().value()->id == "claude-test-1"; },
      "the first turn");
  EXPECT_TRUE(std::filesystem::exists(fixture.workspace / "out.txt"));
  EXPECT_EQ(fixture.server.received().size(), 2U);
  EXPECT_FALSE(session->error().value());

  // An abort while the reply streams ends the turn without a failure.
  streaming.clear();
  session->send("stall");
  fixture.waitFor([&] { return session->isStreaming().value(); }, "the stalled turn");
  fixture.server.waitForRequests(3);
  session->abort();
  fixture.waitFor([&] { return !session->isStreaming().value(); }, "the abort");
  EXPECT_FALSE(session->error().value());

  // A refused turn shows its failure; retrying it clears the failure on a new branch.
  streaming.clear();
  session->send("refuse");
  fixture.waitFor([&] { return roseAndFell(streaming.values()) &&
                               session->error().value().has_value(); },
                  "the refused turn");
  const auto refusedError = session->error().value();
  streaming.clear();
  session->retryLastUserTurn();
  fixture.waitFor([&] { return roseAndFell(streaming.values()) &&
                               !session->error().value(); },
                  "the retry");

  // Back to the refused branch, its failure comes back; forward again, it goes.
  auto harness = session->harness().value();
  harness->waitForIdle();
  const auto refusedTip = leftBranchTip(*harness);
  const auto retriedTip = *harness->session()->getLeafId();
  // The navigation needs nothing of the main thread: it is awaited right here.
  const auto navigate = [&](const std::string& target) {
    harness->waitForIdle();
    harness->navigateTree(target, {});
  };
  navigate(refusedTip);
  fixture.waitFor([&] { return session->error().value().has_value(); }, "the replayed failure");
  EXPECT_EQ(session->error().value(), refusedError);
  navigate(retriedTip);
  fixture.waitFor([&] { return !session->error().value(); }, "the replayed success");
  EXPECT_EQ(session->eventStreamRevision().value(), 1);

  // A compaction raises and lowers its flag; a failure would be recorded under "compact".
  auto compacted = session->compact();
  EXPECT_TRUE(session->isCompacting().value());
  fixture.waitFor([&] { return session_testing::isReady(compacted); },
                  "the compaction");
  fixture.main.drain();
  EXPECT_FALSE(session->isCompacting().value());
  if (const auto& error = session->error().value()) {
    EXPECT_TRUE(error->starts_with("compact failed: ")) << *error;
  }

  // Another model with the catalogue's facts and a reasoning level reach the harness.
  const auto requestsBefore = fixture.server.received().size();
  streaming.clear();
  session->send("think", {},
                anthropicSelection("claude-deep", agent::ReasoningLevel::high));
  fixture.waitFor([&] { return roseAndFell(streaming.values()) &&
                               session->reasoningLevel().value() == agent::ReasoningLevel::high &&
                               session->model().value()->id == "claude-deep"; },
                  "the model change");
  const auto& model = *session->model().value();
  EXPECT_TRUE(model.reasoning);
  EXPECT_EQ(model.contextWindow, 200'000);
  EXPECT_EQ(model.maxTokens, 64'000);
  EXPECT_EQ(model.cost.output, 15);
  const auto request =
      platform::parseJson(fixture.server.received().at(requestsBefore).body);
  EXPECT_EQ(request.at("model"), "claude-deep");
  EXPECT_TRUE(request.contains("thinking")) << request.dump();

  // Closed and reopened, the session shows the same state.
  const auto before = std::make_tuple(session->model().value(), session->reasoningLevel().value(),
                                      session->error().value(), session->isStreaming().value());
  session.reset();
  fixture.main.drain();
  auto reopened = Session::create(fixture.bindings(), stored, fixture.main.executor(), models);
  fixture.start(*reopened);
  fixture.waitFor([&] { return reopened->model().value() &&
                               reopened->model().value()->id == "claude-deep"; },
                  "the reopened state");
  fixture.main.drain();
  EXPECT_EQ(std::make_tuple(reopened->model().value(), reopened->reasoningLevel().value(),
                            reopened->error().value(), reopened->isStreaming().value()),
            before);
}

}  // namespace
}  // namespace brivel::runtime
