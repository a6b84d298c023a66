#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/before_agent_start_hook_event.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/branch_summary_entry.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/model_change_entry.hpp"
#include "agent/session/reasoning_level_change_entry.hpp"

namespace brivel::agent {
namespace {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using EventCase = AgentEvent::Case;
using harness_testing::promptCommand;

TEST(AgentHarnessCommands, PassivePromptIsStoredWithoutTurnAndJoinsTheNextContext) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("ok"));
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));

  harness->dispatch(promptCommand("note"), CommandDelivery::passive);
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_EQ(harness->messages().size(), 1U);
  harness->prompt("go");
  const auto contexts = fixture.stream.contexts();
  ASSERT_EQ(contexts.size(), 1U);
  EXPECT_EQ(contexts[0].messages.size(), 2U);
}

TEST(AgentHarnessCommands, SettingsChangedDuringATurnApplyInOrderBeforeSettling) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("ok"));
  auto& harness = fixture.open();
  std::shared_ptr<AgentHarness> target = harness;
  harness->on<BeforeAgentStartHookEvent>([target](const BeforeAgentStartHookEvent&,
                                                  const AgentHarnessContext&) {
    auto other = harness_testing::scriptedModel();
    other.id = "other-model";
    target->dispatch(AgentCommand::setModel(other), CommandDelivery::enqueue);
    target->dispatch(AgentCommand::setReasoning(ReasoningLevel::high), CommandDelivery::enqueue);
    target->dispatch(AgentCommand::setTools({{"bash"}}), CommandDelivery::enqueue);
    // Nothing of it reaches the running turn.
    EXPECT_EQ(target->state().model.id, "test-model");
    return std::optional<BeforeAgentStartHookEvent::Result>{};
  });
  EventRecorder recorder(harness->eventStream(0));
  harness->prompt("go");
  recorder.waitFor(EventCase::turnSettled);
  target.reset();

  auto seen = recorder.names();
  const auto turnEnded = std::find(seen.begin(), seen.end(), "turnEnded");
  ASSERT_NE(turnEnded, seen.end());
  EXPECT_EQ(std::vector<std::string>(turnEnded + 1, seen.end()),
            (std::vector<std::string>{"modelChanged", "reasoningChanged", "toolsChanged",
                                      "turnSettled"}));
  EXPECT_EQ(harness->state().model.id, "other-model");
  EXPECT_EQ(harness->state().reasoningLevel, ReasoningLevel::high);
  const auto branch = harness->session()->getBranch(std::nullopt);
  EXPECT_NE(branch.back().getIf<ReasoningLevelChangeEntry>(), nullptr);
}

TEST(AgentHarnessCommands, SetModelWhileIdleRecordsAndAnnouncesEvenTheSameModel) {
  HarnessFixture fixture;
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));
  harness->dispatch(AgentCommand::setModel(harness_testing::scriptedModel()),
                    CommandDelivery::passive);
  recorder.waitFor(EventCase::modelChanged);
  const auto items = recorder.items();
  const auto* changed = items.at(0).event().getIf<ModelChanged>();
  EXPECT_EQ(changed->from, changed->to);
  EXPECT_NE(harness->session()->getBranch(std::nullopt).back().getIf<ModelChangeEntry>(), nullptr);
  EXPECT_EQ(harness_testing::names(fixture.loggedBranch()),
            std::vector<std::string>{"modelChanged"});
}

TEST(AgentHarnessCommands, RefusedRetriesArePublishedAndThrown) {
  const struct {
    RetryTarget target;
    CommandDelivery delivery;
    std::string text;
  } cases[] = {
      {RetryTarget::event(AgentEventID("E")), CommandDelivery::passive,
       "retry target is not supported yet: event(E)"},
      {RetryTarget::lastUserTurn(), CommandDelivery::passive,
       "retry requires an active delivery mode"},
      {RetryTarget::lastUserTurn(), CommandDelivery::enqueue, "no user turn available to retry"},
      {RetryTarget::turn(TurnID("nope")), CommandDelivery::interrupt,
       "no user turn available to retry"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    HarnessFixture fixture;
    auto& harness = fixture.open();
    try {
      harness->dispatch(AgentCommand::retry(row.target), row.delivery);
      FAIL() << "the retry must be refused";
    } catch (const AgentFailure& failure) {
      EXPECT_EQ(failure, AgentFailure::invalidCommand(row.text));
    }
    const auto logged = fixture.loggedBranch();
    ASSERT_EQ(logged.size(), 1U);
    const auto* failed = logged[0].event.getIf<CommandFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->failure, AgentFailure::invalidCommand(row.text));
    EXPECT_EQ(failed->delivery, row.delivery);
  }
}

TEST(AgentHarnessCommands, RetryByTurnIdBranchesTheTreeAndTheLog) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("first"));
  fixture.stream.add(testing::textReplyEvents("second"));
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));
  harness->prompt("question");
  const auto firstPrompt = fixture.loggedBranch().front();
  const auto turnId = firstPrompt.event.getIf<Prompted>()->turnId;
  const auto abandonedLeaf = harness->session()->getLeafId();

  harness->dispatch(AgentCommand::retry(RetryTarget::turn(turnId)), CommandDelivery::enqueue);
  harness->waitForIdle();
  recorder.catchUp(*harness);

  // The retried prompt is a second root beside the first, in the tree and in the log.
  const auto branch = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 2U);
  EXPECT_FALSE(branch[0].parentId());
  EXPECT_NE(harness->session()->getLeafId(), abandonedLeaf);
  const auto logged = fixture.loggedBranch();
  ASSERT_EQ(logged.size(), 4U);
  EXPECT_FALSE(logged[0].parentId);
  EXPECT_NE(logged[0].id, firstPrompt.id);
  EXPECT_EQ(logged[0].event.getIf<Prompted>()->messageId,
            firstPrompt.event.getIf<Prompted>()->messageId);
  for (const auto& item : recorder.items()) {
    if (const auto* changed = item.event().getIf<BranchChanged>()) {
      EXPECT_EQ(changed->reason, BranchChangeReason::retry);
      EXPECT_FALSE(changed->to);
    }
  }
}

// A hook's message stored ahead of the prompt is not the turn's prompt: the retry sends the
// user's own text again.
TEST(AgentHarnessCommands, RetryByTurnIdResendsThePromptThatAHookPrecededWithItsOwn) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("first"));
  fixture.stream.add(testing::textReplyEvents("second"));
  auto& harness = fixture.open();
  harness->on<BeforeAgentStartHookEvent>(
      [](const BeforeAgentStartHookEvent&, const AgentHarnessContext&) {
        return std::optional<BeforeAgentStartHookEvent::Result>(BeforeAgentStartHookEvent::Result{
            std::vector<AgentMessage>{testing::userText("hook note")}});
      });
  harness->prompt("question");
  const auto turnId = fixture.loggedBranch().front().event.getIf<Prompted>()->turnId;

  harness->dispatch(AgentCommand::retry(RetryTarget::turn(turnId)), CommandDelivery::enqueue);
  harness->waitForIdle();
  const auto contexts = fixture.stream.contexts();
  ASSERT_EQ(contexts.size(), 2U);
  const auto* resent = contexts[1].messages.back().getIf<UserMessage>();
  ASSERT_NE(resent, nullptr);
  EXPECT_EQ(harness_testing::firstText(resent->content), "question");
}

// Navigating to a branch whose entries name another model than the current one: a resolver
// that knows it supplies it; without a resolver, or with one that does not, the current model
// stays and a "model" diagnostic says the branch's one is unavailable.
TEST(AgentHarnessCommands, BranchNamingAnotherModelTakesItOnlyFromTheResolver) {
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  const struct {
    std::string name;
    ModelResolver resolver;
    std::string expectedModel;
    bool isDiagnosed;
  } cases[] = {
      {"resolved", [](const ModelRef&) { return std::optional(harness_testing::scriptedModel()); },
       "test-model", false},
      {"resolver answers nothing", [](const ModelRef&) { return std::optional<Model>(); },
       "changed-model", true},
      {"no resolver", nullptr, "changed-model", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessFixture fixture;
    fixture.configure = [&](AgentHarnessOptions& options) { options.modelResolver = c.resolver; };
    fixture.stream.add(testing::textReplyEvents("one"));
    fixture.stream.add(testing::textReplyEvents("two"));
    auto& harness = fixture.open();
    harness->prompt("first");
    const auto firstAnswer = *harness->session()->getLeafId();
    harness->setModel(changed);
    harness->prompt("second");
    ASSERT_EQ(harness->state().model.id, "changed-model");

    EventRecorder recorder(harness->eventStream(0));
    (void)harness->navigateTree(firstAnswer, {});
    recorder.catchUp(*harness);
    EXPECT_EQ(harness->state().model.id, c.expectedModel);
    bool isDiagnosed = false;
    for (const auto& item : recorder.items()) {
      const auto* updated = item.event().getIf<ResourceDiagnosticsUpdated>();
      if (updated == nullptr) continue;
      for (const auto& diagnostic : updated->diagnostics) {
        isDiagnosed = isDiagnosed || diagnostic.source == "model";
      }
    }
    EXPECT_EQ(isDiagnosed, c.isDiagnosed);
  }
}

// The reply events name the model their turn ran on, after a change by setting and after one
// by moving to a branch of another model.
TEST(AgentHarnessCommands, EachReplyEventNamesTheModelOfItsTurn) {
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  HarnessFixture fixture;
  fixture.configure = [](AgentHarnessOptions& options) {
    options.modelResolver = [](const ModelRef&) {
      return std::optional(harness_testing::scriptedModel());
    };
  };
  for (const auto* text : {"one", "two", "three"}) {
    fixture.stream.add(testing::textReplyEvents(text));
  }
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));
  harness->prompt("first");
  const auto firstAnswer = *harness->session()->getLeafId();
  harness->setModel(changed);
  harness->prompt("second");
  (void)harness->navigateTree(firstAnswer, {});
  harness->prompt("third");
  recorder.catchUp(*harness);
  std::vector<std::string> named;
  for (const auto& item : recorder.items()) {
    if (const auto* completed = item.event().getIf<LLMCallCompleted>()) {
      named.push_back(completed->model.id);
    }
  }
  EXPECT_EQ(named, (std::vector<std::string>{"test-model", "changed-model", "test-model"}));
}

TEST(AgentHarnessCommands, NavigationToAnUnknownEntryFailsAndMovesNothing) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("one"));
  auto& harness = fixture.open();
  harness->prompt("first");
  const auto leaf = harness->session()->getLeafId();
  const auto logged = fixture.loggedBranch();
  EventRecorder recorder(harness->eventStream(0));
  try {
    (void)harness->navigateTree("zz", {});
    FAIL() << "an unknown entry must be refused";
  } catch (const AgentError& error) {
    EXPECT_STREQ(error.what(), AgentError::internalError("Entry zz not found").what());
  }
  EXPECT_EQ(harness->session()->getLeafId(), leaf);
  EXPECT_EQ(fixture.loggedBranch(), logged);
  recorder.catchUp(*harness);
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"resourceDiagnosticsUpdated"});
  // The harness is free again.
  EXPECT_TRUE(harness->operation().idle);
}

TEST(AgentHarnessCommands, NavigationToAUserMessageHandsBackItsText) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("one"));
  fixture.stream.add(testing::textReplyEvents("two"));
  auto& harness = fixture.open();
  harness->prompt("first");
  UserMessage second;
  second.content = {ContentBlock::text("a"), ContentBlock::image("image/png", "aGVsbG8="),
                    ContentBlock::text("b")};
  harness->prompt(second);
  const auto branch = harness->session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 4U);
  EventRecorder recorder(harness->eventStream(0));

  EXPECT_THROW(harness->navigateTree("zz", {}), AgentError);
  const auto result = harness->navigateTree(branch[2].id(), {});
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.editorText, "ab");
  EXPECT_EQ(harness->session()->getLeafId(), branch[1].id());
  // The log's leaf is back at the end of the first answer's turn.
  const auto logged = fixture.loggedBranch();
  EXPECT_EQ(harness_testing::names(logged).back(), "turnEnded");
  EXPECT_EQ(logged.size(), 4U);
  recorder.waitFor(EventCase::branchChanged);

  // Navigating to where the session already is changes nothing.
  const auto same = harness->navigateTree(branch[1].id(), {});
  EXPECT_FALSE(same.editorText);
}

TEST(AgentHarnessCommands, ReopenedSessionSendsItsHistoryAndRetriesOnTheRightBranch) {
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("one"));
  fixture.stream.add(testing::textReplyEvents("two"));
  fixture.stream.add(testing::textReplyEvents("three"));
  fixture.open()->prompt("first");
  auto& harness = fixture.reopen();

  harness->prompt("second");
  // The first request after the reopen carries the stored conversation.
  EXPECT_EQ(fixture.stream.contexts().at(1).messages.size(), 3U);

  const auto beforeRetry = fixture.loggedBranch();
  ASSERT_EQ(beforeRetry.size(), 8U);
  fixture.reopen();
  fixture.harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                            CommandDelivery::enqueue);
  fixture.harness->waitForIdle();
  // The retried turn hangs under the end of the first answer's turn, not under the abandoned
  // turn.
  const auto after = fixture.loggedBranch();
  ASSERT_EQ(after.size(), 8U);
  EXPECT_EQ(after[3].id, beforeRetry[3].id);
  EXPECT_EQ(harness_testing::names(after)[3], "turnEnded");
  EXPECT_EQ(after[4].parentId, beforeRetry[3].id);
  EXPECT_NE(after[4].id, beforeRetry[4].id);
  EXPECT_EQ(harness_testing::names(after)[4], "prompted");
}

TEST(AgentHarnessCommands, ARetryWhoseEntriesCannotBeReadIsPublishedAsAFailure) {
  // Two branches: the first prompt's, left by a retry, and the retried one's. After a reopen
  // only the current branch is held; the other's entries are read from the session's files,
  // which are gone by the time the retry names the first prompt.
  HarnessFixture fixture;
  fixture.stream.add(testing::textReplyEvents("one"));
  fixture.stream.add(testing::textReplyEvents("two"));
  auto& first = fixture.open();
  first->prompt("first");
  std::string firstPromptEntry;
  for (const auto& entry : first->session()->getBranch(std::nullopt)) {
    if (firstPromptEntry.empty() && entry.getIf<MessageEntry>() != nullptr) {
      firstPromptEntry = entry.id();
    }
  }
  first->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
  first->waitForIdle();
  auto& harness = fixture.reopen();
  for (const auto& file :
       std::filesystem::directory_iterator(fixture.sessionDir() / "agent-history")) {
    if (file.path().extension() == ".jsonl") std::filesystem::remove(file.path());
  }

  EXPECT_ANY_THROW(harness->dispatch(
      AgentCommand::retry(RetryTarget::turn(TurnID(firstPromptEntry))), CommandDelivery::enqueue));
  const auto logged = fixture.loggedBranch();
  ASSERT_FALSE(logged.empty());
  const auto* failed = logged.back().event.getIf<CommandFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->delivery, CommandDelivery::enqueue);
  // The harness is free for the next command.
  harness->waitForIdle();
  EXPECT_THROW(harness->dispatch(AgentCommand::retry(RetryTarget::event(AgentEventID("E"))),
                                 CommandDelivery::enqueue),
               AgentFailure);
}

TEST(AgentHarnessCommands, ANavigationWhoseEntriesCannotBeReadLeavesTheSessionWhereItWas) {
  // Two branches: the first prompt's, left by a retry, and the retried one's. After a reopen
  // only the current branch is held; a line of the other is then overwritten in place, the
  // target's own or one that the context at the target needs. A move onto the target's lost
  // line is refused; the context at an intact target goes on past a lost line (then "first"),
  // also from an empty tip, where the target's branch is not read for a summary and only the
  // context rebuilt at the target reads the damaged line.
  const struct {
    const char* name;
    bool isTargetDamaged;
    bool isFromEmptyTip;
    bool isRefused;
    std::vector<std::string> prompts;
    /// The messages sent with "third": the prompts and the replies between them.
    std::size_t sent;
  } cases[] = {
      {"the target's line", true, false, true, {"first", "third"}, 3},
      {"a line the context needs", false, false, false, {"third"}, 2},
      {"a line the context needs, from an empty tip", false, true, false, {"third"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessFixture fixture;
    fixture.stream.add(testing::textReplyEvents("one"));
    fixture.stream.add(testing::textReplyEvents("two"));
    auto& first = fixture.open();
    first->prompt("first");
    const auto left = first->session()->getBranch(std::nullopt);
    ASSERT_GE(left.size(), 2U);
    const auto target = left.back().id();
    const auto leftPrompt = left[left.size() - 2].id();
    first->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
    first->waitForIdle();
    auto& harness = fixture.reopen();
    const auto damaged = c.isTargetDamaged ? target : leftPrompt;
    for (const auto& file :
         std::filesystem::directory_iterator(fixture.sessionDir() / "agent-history")) {
      auto bytes = history_testing::readBytes(file.path());
      const auto at = bytes.find("\"id\":\"" + damaged + "\"");
      if (file.path().extension() != ".jsonl" || at == std::string::npos) continue;
      const auto start = bytes.rfind('\n', at) + 1;
      const auto end = bytes.find('\n', at);
      bytes.replace(start, end - start, std::string(end - start, 'x'));
      history_testing::writeBytes(file.path(), bytes);
    }
    if (c.isFromEmptyTip) {
      // Back to before the retried prompt, the first entry of its branch.
      (void)harness->navigateTree(harness->session()->getBranch(std::nullopt).front().id(), {});
      ASSERT_EQ(harness->session()->getLeafId(), std::nullopt);
    }
    const auto leaf = harness->session()->getLeafId();
    const auto logged = fixture.loggedBranch();

    if (c.isRefused) {
      EXPECT_ANY_THROW((void)harness->navigateTree(target, {}));
      EXPECT_EQ(harness->session()->getLeafId(), leaf);
      EXPECT_EQ(fixture.loggedBranch().size(), logged.size());
      if (!logged.empty()) {
        EXPECT_EQ(fixture.loggedBranch().back().id, logged.back().id);
      }
    } else {
      (void)harness->navigateTree(target, {});
      EXPECT_EQ(harness->session()->getLeafId(), target);
    }
    // The session goes on where it was.
    fixture.stream.add(testing::textReplyEvents("three"));
    harness->prompt("third");
    std::vector<std::string> texts;
    for (const auto& message : harness->messages()) {
      if (const auto* user = message.getIf<UserMessage>()) {
        texts.push_back(asPlainText(user->content).value_or(""));
      }
    }
    EXPECT_EQ(texts, c.prompts);
    EXPECT_EQ(fixture.stream.contexts().back().messages.size(), c.sent);
  }
}

TEST(AgentHarnessCommands, CompactionWithNothingToSummariseFailsWithItsOwnEvent) {
  // An empty branch, and a short exchange that the kept recent part holds whole.
  for (const bool hasExchange : {false, true}) {
    SCOPED_TRACE(hasExchange ? "short exchange" : "empty branch");
    HarnessFixture fixture;
    auto& harness = fixture.open();
    if (hasExchange) {
      fixture.stream.add(testing::textReplyEvents("one"));
      harness->prompt("first");
    }
    const auto requestsBefore = fixture.stream.contexts().size();
    auto logged = harness_testing::names(fixture.loggedBranch());
    EventRecorder recorder(harness->eventStream(0));
    try {
      harness->compact(std::optional<std::string>());
      FAIL() << "nothing to compact";
    } catch (const AgentError& error) {
      EXPECT_STREQ(error.what(), AgentError::internalError("Nothing to compact").what());
    }
    recorder.waitFor(EventCase::compactFailed);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"compactFailed"});
    const auto items = recorder.items();
    const auto* failed = items.at(0).event().getIf<CompactFailed>();
    EXPECT_EQ(failed->id.rawValue.size(), std::string("compact:").size() + 36);
    EXPECT_FALSE(failed->range);
    EXPECT_EQ(fixture.stream.contexts().size(), requestsBefore) << "no summary was asked for";
    logged.emplace_back("compactFailed");
    EXPECT_EQ(harness_testing::names(fixture.loggedBranch()), logged) << "only the failure";
  }
}

// A compaction reads its whole branch, entries the session does not hold included; one whose
// line was overwritten since the session opened fails the compaction with its own event, the
// dispatch with the store's error, and the session goes on.
// A line of the branch damaged in place drops out of what compaction reads rather than failing
// it: here what is left is too short to compact, which fails with the command's own event.
TEST(AgentHarnessCommands, CompactionReadsPastALineDamagedInPlace) {
  HarnessFixture fixture;
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  auto& first = fixture.open();
  first->setModel(changed);
  first->setModel(harness_testing::scriptedModel());
  fixture.stream.add(testing::textReplyEvents("one"));
  first->prompt("first");
  // Only the newest model change is held once the session opens again.
  std::string olderChange;
  for (const auto& entry : first->session()->getBranch(std::nullopt)) {
    if (olderChange.empty() && entry.getIf<ModelChangeEntry>() != nullptr) {
      olderChange = entry.id();
    }
  }
  ASSERT_FALSE(olderChange.empty());
  auto& harness = fixture.reopen();
  for (const auto& file :
       std::filesystem::directory_iterator(fixture.sessionDir() / "agent-history")) {
    auto bytes = history_testing::readBytes(file.path());
    const auto at = bytes.find("\"id\":\"" + olderChange + "\"");
    if (file.path().extension() != ".jsonl" || at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto end = bytes.find('\n', at);
    bytes.replace(start, end - start, std::string(end - start, 'x'));
    history_testing::writeBytes(file.path(), bytes);
  }
  const auto leaf = harness->session()->getLeafId();
  EventRecorder recorder(harness->eventStream(0));

  try {
    harness->dispatch(AgentCommand::compact(CompactRequest::manual(std::nullopt)),
                      CommandDelivery::enqueue);
    FAIL() << "nothing to compact";
  } catch (const AgentError& error) {
    EXPECT_STREQ(error.what(), AgentError::internalError("Nothing to compact").what());
  }
  recorder.waitFor(EventCase::compactFailed);
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"compactFailed"});
  EXPECT_EQ(fixture.loggedBranch().back().event.which(), EventCase::compactFailed);
  EXPECT_EQ(harness->session()->getLeafId(), leaf);
  fixture.stream.add(testing::textReplyEvents("two"));
  harness->prompt("second");
  EXPECT_EQ(fixture.stream.contexts().back().messages.size(), 3U);
}

}  // namespace
}  // namespace brivel::agent
