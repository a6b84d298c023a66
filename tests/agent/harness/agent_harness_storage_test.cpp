#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/forwarding_event_log.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/context_entry.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/model_change_entry.hpp"
#include "agent/session/reasoning_level_change_entry.hpp"

// A session store or event log that fails a chosen write: what was stored stays stored once,
// and what was not is neither lost nor announced.
namespace brivel::agent {
namespace {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using EventCase = AgentEvent::Case;
using testing::okTool;

// The session's entries in memory, failing the appends a test picks and telling it of each
// append as it starts (on the appending thread, so it can act inside a running operation).
class FaultyHistoryStore final : public AgentHistoryStore {
 public:
  using EntryTest = std::function<bool(const SessionEntry&)>;

  explicit FaultyHistoryStore(const SessionMetadata& metadata)
      : inner_(std::filesystem::path("/faulty"), metadata) {}

  /// The next append that `test` picks fails, once.
  void failNext(EntryTest test) {
    std::scoped_lock lock(mutex_);
    failNext_ = std::move(test);
  }
  /// The next move of the current leaf fails, once.
  void failNextLeafMove() {
    std::scoped_lock lock(mutex_);
    failsNextLeafMove_ = true;
  }
  void onAppend(std::function<void(const SessionEntry&)> observer) {
    std::scoped_lock lock(mutex_);
    onAppend_ = std::move(observer);
  }

  [[nodiscard]] const std::filesystem::path& root() const noexcept override {
    return inner_.root();
  }
  void append(const SessionEntry& entry) override {
    std::function<void(const SessionEntry&)> observer;
    bool fails = false;
    {
      std::scoped_lock lock(mutex_);
      observer = onAppend_;
      if (failNext_ && failNext_(entry)) {
        fails = true;
        failNext_ = nullptr;
      }
    }
    if (observer) observer(entry);
    if (fails) throw std::runtime_error("No space left on device");
    inner_.append(entry);
  }
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override {
    return inner_.loadEntry(id);
  }
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override { return inner_.loadEntries(); }
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override {
    return inner_.loadCurrentBranch();
  }
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override {
    return inner_.loadBranch(leaf);
  }
  [[nodiscard]] std::optional<std::string> currentLeaf() override { return inner_.currentLeaf(); }
  void setCurrentLeaf(const std::optional<std::string>& id) override {
    {
      std::scoped_lock lock(mutex_);
      if (std::exchange(failsNextLeafMove_, false)) throw std::runtime_error("disk full");
    }
    inner_.setCurrentLeaf(id);
  }
  [[nodiscard]] AgentHistoryManifest loadManifest() override { return inner_.loadManifest(); }

 private:
  InMemoryAgentHistoryStore inner_;
  std::mutex mutex_;
  EntryTest failNext_;
  bool failsNextLeafMove_ = false;
  std::function<void(const SessionEntry&)> onAppend_;
};

// The fixture's event log, failing the next append of each event case it is given.
class FaultyEventLog final : public testing::ForwardingEventLog {
 public:
  using ForwardingEventLog::ForwardingEventLog;

  void failNext(EventCase which) {
    std::scoped_lock lock(mutex_);
    failNext_.push_back(which);
  }

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    {
      std::scoped_lock lock(mutex_);
      const auto failing = std::find(failNext_.begin(), failNext_.end(), event.which());
      if (failing != failNext_.end()) {
        failNext_.erase(failing);
        throw std::runtime_error("disk full");
      }
    }
    return ForwardingEventLog::append(std::move(event), parentId);
  }
  // One append each, so a batch meets the failure its event is told.
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    return AgentEventLog::appendAll(std::move(events));
  }

 private:
  std::mutex mutex_;
  std::vector<EventCase> failNext_;
};

// A harness fixture whose session lives in a faulty store and whose log can fail.
struct FaultyFixture : HarnessFixture {
  std::shared_ptr<FaultyHistoryStore> store =
      std::make_shared<FaultyHistoryStore>(managed.metadata);
  std::shared_ptr<FaultyEventLog> faultyLog;

  FaultyFixture() {
    managed.manager = std::make_shared<SessionManager>(store, managed.metadata);
    configure = [this](AgentHarnessOptions& options) {
      faultyLog = std::make_shared<FaultyEventLog>(options.eventLog);
      options.eventLog = faultyLog;
    };
  }
};

std::optional<std::string> userTextOf(const SessionEntry& entry) {
  const auto* stored = entry.getIf<MessageEntry>();
  if (!stored) return std::nullopt;
  const auto* user = stored->message.getIf<UserMessage>();
  if (!user) return std::nullopt;
  return harness_testing::firstText(user->content);
}

FaultyHistoryStore::EntryTest entryWithUserText(const std::string& text) {
  return [text](const SessionEntry& entry) { return userTextOf(entry) == text; };
}

std::vector<std::string> storedUserTexts(SessionManager& session) {
  std::vector<std::string> texts;
  for (const auto& entry : session.getEntries()) {
    if (auto text = userTextOf(entry)) texts.push_back(*text);
  }
  return texts;
}

template <typename Entry>
std::size_t countEntries(SessionManager& session) {
  std::size_t count = 0;
  for (const auto& entry : session.getEntries()) count += entry.getIf<Entry>() ? 1 : 0;
  return count;
}

std::size_t countLogged(const std::vector<AgentEventEntry>& entries, EventCase which) {
  std::size_t count = 0;
  for (const auto& entry : entries) count += entry.event.which() == which ? 1 : 0;
  return count;
}

void expectWriteFailure(const std::function<void()>& call, const std::string& reasonStart) {
  try {
    call();
    FAIL() << "the call must fail with a storage failure";
  } catch (const AgentError& error) {
    const auto* storage = error.getIf<StorageFailure>();
    ASSERT_NE(storage, nullptr) << error.what();
    const auto* written = storage->getIf<StorageFailure::WriteFailed>();
    ASSERT_NE(written, nullptr) << error.what();
    EXPECT_TRUE(written->reason.starts_with(reasonStart)) << written->reason;
  }
}

AgentMessage userMessage(const std::string& text) {
  return AgentMessage::user(UserMessage::fromText(text));
}

TEST(AgentHarnessStorage, PendingMessagesAreStoredExactlyOnceAcrossAFailedPass) {
  FaultyFixture fixture;
  fixture.stream.add(testing::textReplyEvents("answer"));
  auto& harness = fixture.open();
  // Messages appended while the turn runs wait for its end; one more arrives while the first
  // of them is being stored.
  fixture.store->onAppend([&harness](const SessionEntry& entry) {
    const auto text = userTextOf(entry);
    if (text == "go") {
      for (const auto* pending : {"A", "B", "C"}) harness->appendMessage(userMessage(pending));
    } else if (text == "A") {
      harness->appendMessage(userMessage("D"));
    }
  });
  fixture.store->failNext(entryWithUserText("B"));

  expectWriteFailure([&] { harness->prompt("go"); }, "append pending message: ");
  EXPECT_EQ(storedUserTexts(*harness->session()), (std::vector<std::string>{"go", "A"}));
  EXPECT_EQ(harness->operation().pendingMutations.appendMessages.size(), 3U);
  EXPECT_TRUE(harness->operation().idle);

  // The next change made while idle settles what is still pending, each message once.
  fixture.store->onAppend(nullptr);
  harness->setReasoningLevel(ReasoningLevel::low);
  EXPECT_EQ(storedUserTexts(*harness->session()),
            (std::vector<std::string>{"go", "A", "B", "C", "D"}));
  EXPECT_FALSE(harness->operation().pendingMutations.hasAny());
  const auto context = harness->messages();
  ASSERT_FALSE(context.empty());
  EXPECT_EQ(harness_testing::firstText(context.back().getIf<UserMessage>()->content), "D");
}

TEST(AgentHarnessStorage, NextTurnMessagesSurviveATurnThatCouldNotStart) {
  FaultyFixture fixture;
  fixture.stream.add(testing::textReplyEvents("answer"));
  fixture.configure = [base = fixture.configure](AgentHarnessOptions& options) {
    base(options);
    options.turnContextProvider = [](const AgentHarnessContext&) {
      return std::optional<std::string>("note");
    };
  };
  auto& harness = fixture.open();
  harness->nextTurn(userMessage("queued"));
  fixture.store->failNext(
      [](const SessionEntry& entry) { return entry.getIf<ContextEntry>() != nullptr; });

  expectWriteFailure([&] { harness->prompt("first"); }, "append context message: ");
  EXPECT_EQ(harness->state().nextTurnQueue.size(), 1U);
  EXPECT_TRUE(harness->session()->getEntries().empty());
  EXPECT_TRUE(fixture.stream.contexts().empty());

  harness->prompt("second");
  EXPECT_TRUE(harness->state().nextTurnQueue.empty());
  EXPECT_EQ(storedUserTexts(*harness->session()), (std::vector<std::string>{"second", "queued"}));
  EXPECT_EQ(countEntries<ContextEntry>(*harness->session()), 1U);
}

// Nobody waits for a dispatched prompt: a prompt that could not be stored is told to the client
// as a failed command that holds its text, durably when the log takes that, and the session
// takes the next prompt. A prompt the history holds though the log refused it is sent to the
// model from then on, so the log shows it once the turn has ended.
TEST(AgentHarnessStorage, ADispatchedPromptThatCannotBeStoredIsToldAsAFailedCommand) {
  const struct {
    std::string name;
    std::function<void(FaultyFixture&)> fail;
    std::function<void(AgentHarnessOptions&)> configure;
    std::string reasonStart;
    bool isLogged;
    std::size_t promptsLogged;
  } cases[] = {
      {"the history refuses the prompt",
       [](FaultyFixture& fixture) { fixture.store->failNext(entryWithUserText("lost")); }, nullptr,
       "append message: ", true, 1},
      {"the history refuses the turn's context, before the turn starts",
       [](FaultyFixture& fixture) {
         fixture.store->failNext(
             [](const SessionEntry& entry) { return entry.getIf<ContextEntry>() != nullptr; });
       },
       [](AgentHarnessOptions& options) {
         options.turnContextProvider = [](const AgentHarnessContext&) {
           return std::optional<std::string>("note");
         };
       },
       "append context message: ", true, 1},
      {"the log refuses the prompt",
       [](FaultyFixture& fixture) { fixture.faultyLog->failNext(EventCase::prompted); }, nullptr,
       "append failed: ", true, 2},
      {"the log refuses the prompt and the failure",
       [](FaultyFixture& fixture) {
         fixture.faultyLog->failNext(EventCase::prompted);
         fixture.faultyLog->failNext(EventCase::commandFailed);
       },
       nullptr, "append failed: ", false, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FaultyFixture fixture;
    if (row.configure) {
      fixture.configure = [base = fixture.configure,
                           extra = row.configure](AgentHarnessOptions& options) {
        base(options);
        extra(options);
      };
    }
    fixture.stream.add(testing::textReplyEvents("answer"));
    auto& harness = fixture.open();
    EventRecorder recorder(harness->eventStream(0));
    row.fail(fixture);

    harness->dispatch(harness_testing::promptCommand("lost"), CommandDelivery::enqueue);
    recorder.waitFor(EventCase::turnSettled);
    const AgentEventStreamItem* told = nullptr;
    const auto items = recorder.items();
    for (const auto& item : items) {
      if (item.event().which() == EventCase::commandFailed) told = &item;
    }
    ASSERT_NE(told, nullptr) << ::testing::PrintToString(recorder.names());
    EXPECT_EQ(told->entryIf() != nullptr, row.isLogged);
    const auto& failed = *told->event().getIf<CommandFailed>();
    EXPECT_EQ(failed.command, harness_testing::promptCommand("lost"));
    EXPECT_EQ(failed.delivery, CommandDelivery::enqueue);
    ASSERT_EQ(failed.failure.kind(), AgentFailure::Kind::storage);
    EXPECT_NE(failed.failure.displayMessage().find(row.reasonStart), std::string::npos)
        << failed.failure.displayMessage();
    EXPECT_EQ(countLogged(fixture.loggedBranch(), EventCase::commandFailed), row.isLogged ? 1U : 0U);

    recorder.clear();
    harness->dispatch(harness_testing::promptCommand("again"), CommandDelivery::enqueue);
    recorder.waitFor(EventCase::turnSettled);
    const auto names = recorder.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "commandFailed"), 0);
    const auto contexts = fixture.stream.contexts();
    ASSERT_FALSE(contexts.empty());
    const auto* asked = contexts.back().messages.back().getIf<UserMessage>();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(harness_testing::firstText(asked->content), "again");
    EXPECT_EQ(countLogged(fixture.loggedBranch(), EventCase::prompted), row.promptsLogged);
  }
}

// A command refused while the log refuses its failure too (a full disk refuses both): the
// failure is still told live, and the caller gets the log's failure.
TEST(AgentHarnessStorage, ARefusedCommandWhoseFailureTheLogRefusesIsToldLive) {
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  const struct {
    std::string name;
    AgentCommand command;
    CommandDelivery delivery;
    std::function<void(FaultyFixture&)> fail;
    std::string toldReason;
  } cases[] = {
      {"a setting the history refuses", AgentCommand::setModel(changed), CommandDelivery::enqueue,
       [](FaultyFixture& fixture) {
         fixture.store->failNext(
             [](const SessionEntry& entry) { return entry.getIf<ModelChangeEntry>() != nullptr; });
       },
       "append model change: "},
      {"an invalid command", AgentCommand::retry(RetryTarget::lastUserTurn()),
       CommandDelivery::passive, [](FaultyFixture&) {}, "retry requires an active delivery mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFixture fixture;
    auto& harness = fixture.open();
    EventRecorder recorder(harness->eventStream(0));
    c.fail(fixture);
    fixture.faultyLog->failNext(EventCase::commandFailed);

    expectWriteFailure([&] { harness->dispatch(c.command, c.delivery); }, "append failed: ");
    recorder.catchUp(*harness);
    const AgentEventStreamItem* told = nullptr;
    const auto items = recorder.items();
    for (const auto& item : items) {
      if (item.event().which() == EventCase::commandFailed) told = &item;
    }
    ASSERT_NE(told, nullptr) << ::testing::PrintToString(recorder.names());
    EXPECT_EQ(told->entryIf(), nullptr) << "live only: the log refused it";
    const auto& failed = *told->event().getIf<CommandFailed>();
    EXPECT_EQ(failed.command, c.command);
    EXPECT_EQ(failed.delivery, c.delivery);
    EXPECT_NE(failed.failure.displayMessage().find(c.toldReason), std::string::npos)
        << failed.failure.displayMessage();
    EXPECT_EQ(countLogged(fixture.loggedBranch(), EventCase::commandFailed), 0U);
  }
}

// The session's tip and the log's leaf move together or not at all: a log that moved alone would
// hang the next turn's events under a point the session never went to.
TEST(AgentHarnessStorage, RefusedBranchMoveLeavesTheSessionAndTheLogTogether) {
  using Move = std::function<void(AgentHarness&, const std::vector<SessionEntry>&)>;
  const struct {
    std::string name;
    Move move;
    std::vector<std::string> logged;
  } cases[] = {
      {"navigation",
       [](AgentHarness& harness, const std::vector<SessionEntry>& branch) {
         (void)harness.navigateTree(branch[1].id(), {});
       },
       {}},
      {"retry",
       [](AgentHarness& harness, const std::vector<SessionEntry>&) {
         harness.dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                          CommandDelivery::enqueue);
       },
       {"commandFailed"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FaultyFixture fixture;
    for (const auto* reply : {"one", "two", "three"}) {
      fixture.stream.add(testing::textReplyEvents(reply));
    }
    auto& harness = fixture.open();
    harness->prompt("first");
    harness->prompt("second");
    const auto branch = harness->session()->getBranch(std::nullopt);
    ASSERT_EQ(branch.size(), 4U);
    const auto before = fixture.loggedBranch();

    fixture.store->failNextLeafMove();
    EXPECT_THROW(row.move(*harness, branch), AgentError);
    EXPECT_EQ(harness->session()->getLeafId(), branch[3].id());
    auto after = fixture.loggedBranch();
    ASSERT_EQ(after.size(), before.size() + row.logged.size());
    EXPECT_EQ(std::vector<AgentEventEntry>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())), before);
    EXPECT_EQ(harness_testing::names(
                  std::vector<AgentEventEntry>(
                  after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end())),
              row.logged);

    // The next turn goes on after the same point in both.
    harness->prompt("third");
    EXPECT_EQ(harness->session()->getBranch(std::nullopt).size(), 6U);
    EXPECT_EQ(fixture.loggedBranch().size(), after.size() + 4U);
  }
}

TEST(AgentHarnessStorage, IdleSettingsThatCannotBeStoredAreNotAnnounced) {
  FaultyFixture fixture;
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  const struct {
    std::string name;
    std::function<void()> change;
    FaultyHistoryStore::EntryTest entry;
    std::string reason;
    EventCase announcement;
  } cases[] = {
      {"model", [&] { harness->setModel(changed); },
       [](const SessionEntry& entry) { return entry.getIf<ModelChangeEntry>() != nullptr; },
       "append model change: ", EventCase::modelChanged},
      {"reasoning level", [&] { harness->setReasoningLevel(ReasoningLevel::medium); },
       [](const SessionEntry& entry) {
         return entry.getIf<ReasoningLevelChangeEntry>() != nullptr;
       },
       "append reasoning change: ", EventCase::reasoningChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.store->failNext(c.entry);
    const auto before = harness->state();
    expectWriteFailure(c.change, c.reason);
    // Told failed, it is not in force either: the next turn would run on a setting that
    // neither store holds.
    EXPECT_EQ(harness->state().model, before.model);
    EXPECT_EQ(harness->state().reasoningLevel, before.reasoningLevel);
    const auto stored = [&] {
      const auto entries = harness->session()->getEntries();
      return std::count_if(entries.begin(), entries.end(), c.entry);
    };
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(countLogged(fixture.loggedBranch(), c.announcement), 0U);
    // Made again, it is stored and announced once.
    c.change();
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(countLogged(fixture.loggedBranch(), c.announcement), 1U);
  }
  recorder.catchUp(*harness);
  const auto seen = recorder.names();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "modelChanged"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "reasoningChanged"), 1);
}

TEST(AgentHarnessStorage, PendingSettingsAreRecordedBeforeTheyAreAnnouncedAndOnlyOnce) {
  FaultyFixture fixture;
  for (int reply = 0; reply < 3; ++reply) fixture.stream.add(testing::textReplyEvents("ok"));
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));
  auto changed = harness_testing::scriptedModel();
  changed.id = "changed-model";
  fixture.store->onAppend([&](const SessionEntry& entry) {
    if (userTextOf(entry) != "go") return;
    harness->setModel(changed);
    harness->setReasoningLevel(ReasoningLevel::high);
  });

  // The model's entry cannot be stored: nothing is announced, and both changes stay pending.
  fixture.store->failNext(
      [](const SessionEntry& entry) { return entry.getIf<ModelChangeEntry>() != nullptr; });
  expectWriteFailure([&] { harness->prompt("go"); }, "append model change: ");
  recorder.catchUp(*harness);
  EXPECT_EQ(countLogged(fixture.loggedBranch(), EventCase::modelChanged), 0U);
  const auto seen = recorder.names();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "modelChanged"), 0);
  EXPECT_EQ(countEntries<ModelChangeEntry>(*harness->session()), 0U);
  auto pending = harness->operation().pendingMutations;
  EXPECT_EQ(pending.model, changed);
  EXPECT_EQ(pending.reasoningLevel, ReasoningLevel::high);

  // The model's entry is stored but its event cannot be logged: the next pass announces
  // nothing twice and stores nothing twice, and the level goes on to be applied.
  fixture.store->onAppend(nullptr);
  fixture.faultyLog->failNext(EventCase::modelChanged);
  EXPECT_THROW(harness->prompt("again"), AgentError);
  EXPECT_EQ(countEntries<ModelChangeEntry>(*harness->session()), 1U);
  pending = harness->operation().pendingMutations;
  EXPECT_FALSE(pending.model);
  EXPECT_EQ(pending.reasoningLevel, ReasoningLevel::high);

  harness->prompt("third");
  recorder.catchUp(*harness);
  EXPECT_EQ(countEntries<ModelChangeEntry>(*harness->session()), 1U);
  EXPECT_EQ(countEntries<ReasoningLevelChangeEntry>(*harness->session()), 1U);
  EXPECT_EQ(countLogged(fixture.loggedBranch(), EventCase::reasoningChanged), 1U);
  EXPECT_EQ(harness->state().model.id, "changed-model");
  EXPECT_EQ(harness->state().reasoningLevel, ReasoningLevel::high);
  EXPECT_FALSE(harness->operation().pendingMutations.hasAny());
}

// Reopening a session that a killed process left half written: the user must be shown the
// conversation the model will be sent.

/// What the user is shown: the message events on the log's current branch, one per message.
std::vector<std::string> shownConversation(AgentHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& entry : harness.loadLatestDurables(std::nullopt, 100'000)) {
    const auto& event = entry.event;
    if (const auto* prompted = event.getIf<Prompted>()) {
      std::vector<ContentBlock> blocks;
      for (const auto& item : prompted->content) blocks.push_back(item.toContentBlock());
      lines.push_back("user: " + harness_testing::firstText(blocks));
    } else if (event.getIf<LLMCallCompleted>()) {
      lines.emplace_back("assistant");
    } else if (const auto* execution = event.getIf<ToolCallExecutionCompleted>()) {
      lines.push_back("tool: " + execution->callId.rawValue);
    }
  }
  return lines;
}

/// What the model will be sent: the messages of the session's current branch.
std::vector<std::string> sentConversation(AgentHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& message : harness.messages()) {
    if (const auto* user = message.getIf<UserMessage>()) {
      lines.push_back("user: " + harness_testing::firstText(user->content));
    } else if (message.getIf<AssistantMessage>()) {
      lines.emplace_back("assistant");
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      lines.push_back("tool: " + result->toolCallId);
    }
  }
  return lines;
}

/// Scripts one turn: a tool call, then a text answer.
void scriptToolTurn(testing::ScriptedStream& stream, const std::string& callId) {
  stream.add(testing::toolReplyEvents({testing::callBlock(callId, "probe")}));
  stream.add(testing::textReplyEvents("done"));
}

// Each case writes one store the way a kill between the harness's two writes leaves it.
TEST(AgentHarnessStorage, StoresLeftApartByAKillAreReconciled) {
  const struct {
    std::string name;
    std::function<void(HarnessFixture&)> leaveApart;
    std::vector<std::string> shown;
  } cases[] = {
      {"prompt in the tree only",
       [](HarnessFixture& fixture) {
         (void)fixture.managed.manager->appendMessage(testing::userText("second"));
       },
       {"user: first", "assistant", "tool: call-1", "assistant", "user: second"}},
      {"reply in the tree only",
       [](HarnessFixture& fixture) {
         (void)fixture.managed.manager->appendMessage(AgentMessage::assistant(
             testing::assistantReply({AssistantContentBlock::text("more", std::nullopt)})));
       },
       {"user: first", "assistant", "tool: call-1", "assistant", "assistant"}},
      {"reply cut short in the log",
       [](HarnessFixture& fixture) {
         (void)fixture.managed.manager->appendMessage(AgentMessage::assistant(
             testing::assistantReply({AssistantContentBlock::text("more", std::nullopt)})));
         (void)fixture.log->append(
             AgentEvent::contentCompleted(ContentCompleted{
                 TurnID("t"), ContentBlockID("b"), LLMCallID("c"), AgentContent::text("mo")}),
             std::nullopt);
       },
       {"user: first", "assistant", "tool: call-1", "assistant", "assistant"}},
      {"tool result in the log only",
       [](HarnessFixture& fixture) {
         (void)fixture.log->append(
             AgentEvent::toolCallExecutionCompleted(ToolCallExecutionCompleted{
                 ToolCallID("call-9"), ToolCallResult::success({AgentContent::text("probe ok")})}),
             std::nullopt);
       },
       {"user: first", "assistant", "tool: call-1", "assistant"}},
      {"prompt in both, its mapping lost",
       [](HarnessFixture& fixture) {
         (void)fixture.managed.manager->appendMessage(testing::userText("second"));
         (void)fixture.log->append(
             AgentEvent::prompted(Prompted{TurnID("t"), "m", {AgentContent::text("second")}}),
             std::nullopt);
       },
       {"user: first", "assistant", "tool: call-1", "assistant", "user: second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessFixture fixture;
    fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
    scriptToolTurn(fixture.stream, "call-1");
    (void)fixture.open()->prompt("first");
    fixture.harness->waitForIdle();
    fixture.harness.reset();
    c.leaveApart(fixture);

    auto& reopened = fixture.reopen();
    EXPECT_EQ(shownConversation(*reopened), c.shown);
    EXPECT_EQ(sentConversation(*reopened), c.shown);
    const auto logged = fixture.loggedBranch().size();
    // Reconciled once: opening again changes nothing.
    EXPECT_EQ(shownConversation(*fixture.reopen()), c.shown);
    EXPECT_EQ(fixture.loggedBranch().size(), logged);
    // And the next turn follows on in both stores.
    scriptToolTurn(fixture.stream, "call-2");
    (void)fixture.harness->prompt("third");
    fixture.harness->waitForIdle();
    EXPECT_EQ(shownConversation(*fixture.harness), sentConversation(*fixture.harness));
    EXPECT_EQ(shownConversation(*fixture.harness).back(), "assistant");
  }
}

// A turn the process died in never wrote its end: reopened, it is ended as interrupted, and
// what it had stored of its reply stays (the tree never holds an unfinished reply), while a
// turn whose model call failed, or that ended, is left as it is.
TEST(AgentHarnessStorage, TurnAKillLeftRunningIsEndedAsInterrupted) {
  const auto text = [](const std::string& value) {
    return AgentEvent::contentCompleted(ContentCompleted{
        TurnID("t2"), ContentBlockID("c2.block.0"), LLMCallID("c2"), AgentContent::text(value)});
  };
  const struct {
    std::string name;
    std::vector<AgentEvent> logged;
    std::vector<std::string> tail;
  } cases[] = {
      {"killed before the reply began", {}, {"prompted", "turnEnded(interrupted)"}},
      {"killed after a text block completed",
       {text("Half")},
       {"prompted", "contentCompleted", "turnEnded(interrupted)"}},
      {"killed after the model call failed",
       {text("Half"), AgentEvent::llmCallFailed(LLMCallFailed{
                          LLMCallID("c2"), LLMRunPurpose::userTurn, std::nullopt,
                          AgentFailure::internalError("Connection lost")})},
       {"prompted", "contentCompleted", "llmCallFailed"}},
      {"not killed: the turn ended",
       {text("Half"), AgentEvent::turnEnded(TurnEnded{TurnID("t2"), TurnEndReason::aborted()})},
       {"prompted", "contentCompleted", "turnEnded(aborted)"}},
  };
  const auto describeTail = [](const std::vector<AgentEventEntry>& branch, std::size_t from) {
    std::vector<std::string> names;
    for (auto entry = branch.begin() + static_cast<std::ptrdiff_t>(from); entry != branch.end();
         ++entry) {
      std::string name(toString(entry->event.which()));
      if (const auto* ended = entry->event.getIf<TurnEnded>()) {
        EXPECT_EQ(ended->turnId, TurnID("t2"));
        const auto reason = ended->reason.which();
        name += reason == TurnEndReason::Case::interrupted ? "(interrupted)"
                : reason == TurnEndReason::Case::aborted   ? "(aborted)"
                                                           : "(other)";
      }
      names.push_back(std::move(name));
    }
    return names;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessFixture fixture;
    fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
    scriptToolTurn(fixture.stream, "call-1");
    (void)fixture.open()->prompt("first");
    fixture.harness->waitForIdle();
    const auto before = fixture.loggedBranch().size();
    fixture.harness.reset();
    // What a running turn had written when the process died: its prompt in both stores, and
    // in the log whatever of its reply was complete.
    (void)fixture.managed.manager->appendMessage(testing::userText("second"));
    (void)fixture.log->append(
        AgentEvent::prompted(Prompted{TurnID("t2"), "m", {AgentContent::text("second")}}),
        std::nullopt);
    for (const auto& event : c.logged) (void)fixture.log->append(event, std::nullopt);

    (void)fixture.reopen();
    EXPECT_EQ(describeTail(fixture.loggedBranch(), before), c.tail);
    EXPECT_EQ(sentConversation(*fixture.harness),
              (std::vector<std::string>{"user: first", "assistant", "tool: call-1", "assistant",
                                        "user: second"}));
    // Ended once: opening again changes nothing.
    (void)fixture.reopen();
    EXPECT_EQ(describeTail(fixture.loggedBranch(), before), c.tail);
  }
}

// A history that holds less than the log by more than one message (its folder lost, or put back
// from a backup) is no kill's doing: cutting the log back would blank the conversation shown
// from then on. Both stores stay as they are, and the open says why.
TEST(AgentHarnessStorage, LogFarPastTheHistoryIsLeftAsStoredAndReported) {
  HarnessFixture fixture;
  fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
  scriptToolTurn(fixture.stream, "call-1");
  (void)fixture.open()->prompt("first");
  fixture.harness->waitForIdle();
  const auto logged = fixture.loggedBranch();
  const std::vector<std::string> shown{"user: first", "assistant", "tool: call-1", "assistant"};
  ASSERT_EQ(shownConversation(*fixture.harness), shown);
  EXPECT_TRUE(fixture.harness->storeDiagnostics().empty());
  fixture.close();
  std::filesystem::remove_all(fixture.sessionDir() / "agent-history");

  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    auto& reopened = fixture.reopen();
    EXPECT_EQ(fixture.loggedBranch(), logged);
    EXPECT_EQ(shownConversation(*reopened), shown);
    const auto diagnostics = reopened->storeDiagnostics();
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(diagnostics[0].path, fixture.sessionDir().string());
    EXPECT_EQ(diagnostics[0].reason,
              "The event log and the history disagree further than an interrupted turn leaves "
              "them (the event log holds 4 messages the history lacks); both are left as stored.");
  }
}

TEST(AgentHarnessStorage, ADamagedLineOfARecordedSessionLosesOnlyItself) {
  // A line of the event log, and one of the history, cut short loses that event or entry
  // alone, and each branch joins past it; bytes that are no UTF-8 in the prompt's text, in
  // both stores, read as U+FFFD.
  for (const bool isCut : {true, false}) {
    SCOPED_TRACE(isCut ? "cut short" : "no UTF-8");
    HarnessFixture fixture;
    fixture.stream.add(testing::textReplyEvents("one"));
    fixture.stream.add(testing::textReplyEvents("two"));
    (void)fixture.open()->prompt("first");
    (void)fixture.harness->prompt("second");
    auto logged = fixture.loggedBranch();
    ASSERT_GT(logged.size(), 3U);
    auto sent = sentConversation(*fixture.harness);
    ASSERT_EQ(sent, (std::vector<std::string>{"user: first", "assistant", "user: second",
                                              "assistant"}));
    fixture.close();
    std::vector<std::filesystem::path> files;
    for (const auto* folder : {"events", "agent-history"}) {
      for (const auto& file : std::filesystem::directory_iterator(fixture.sessionDir() / folder)) {
        const auto name = file.path().filename().string();
        if (name.ends_with(".jsonl") && name != "index.additions.jsonl") {
          files.push_back(file.path());
        }
      }
    }
    for (const auto& file : files) {
      auto bytes = history_testing::readBytes(file);
      if (isCut) {
        // In the history, the first reply's line.
        const auto at = file.parent_path().filename() == "events"
                            ? bytes.find("\"id\":\"" + logged[1].id.rawValue + "\"")
                            : bytes.find("\"one\"");
        ASSERT_NE(at, std::string::npos);
        const auto start = bytes.rfind('\n', at) + 1;
        bytes.erase(start + 20, bytes.find('\n', at) - start - 20);
      } else {
        const auto at = bytes.find("\"first\"");
        ASSERT_NE(at, std::string::npos) << file;
        bytes.replace(at, 7, "\"fi\xFF\xFEst\"");
      }
      history_testing::writeBytes(file, bytes);
    }
    auto& reopened = fixture.reopen();
    if (isCut) {
      logged.erase(logged.begin() + 1);
      sent.erase(sent.begin() + 1);
    } else {
      sent.front() = "user: fi\xEF\xBF\xBD\xEF\xBF\xBDst";
    }
    EXPECT_EQ(sentConversation(*reopened), sent);
    const auto read = fixture.loggedBranch();
    ASSERT_EQ(read.size(), logged.size());
    for (std::size_t index = 0; index < read.size(); ++index) {
      EXPECT_EQ(read[index].id, logged[index].id);
    }
    if (!isCut) {
      const auto shown = shownConversation(*reopened);
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front(), "user: fi\xEF\xBF\xBD\xEF\xBF\xBDst");
    }
  }
}

/// A child runs turns (a prompt, a tool call, its result, an answer) and reports each prompt
/// that returned; it is killed at a random point of a later turn. Reopened, the session must
/// hold every reported turn and show the user what the model will be sent.
TEST(AgentHarnessStorage, KillDuringATurnLeavesOneConversation) {
  // Each run reopens a session that grew by the runs before it, so the count stays modest.
  constexpr int kRuns = 25;
  constexpr int kMaxKillAfter = 3;
  constexpr int kTurnsPastKill = 3;
  std::mt19937 random(20261214);
  HarnessFixture fixture;
  fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
  // The parent opens the session only after each child has gone: one writer at a time.
  fixture.managed.manager.reset();
  std::vector<std::string> reported;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const auto killAfter = std::uniform_int_distribution<int>(0, kMaxKillAfter)(random);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const auto child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      try {
        fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
        for (int turn = 0; turn < killAfter + kTurnsPastKill; ++turn) {
          scriptToolTurn(fixture.stream,
                         "call-" + std::to_string(run) + "-" + std::to_string(turn));
        }
        auto& harness = fixture.open();
        for (int turn = 0; turn < killAfter + kTurnsPastKill; ++turn) {
          const auto text = std::to_string(run) + "-" + std::to_string(turn);
          (void)harness->prompt(text);
          const auto report = text + "\n";
          if (::write(channel[1], report.data(), report.size()) < 0) ::_exit(3);
        }
        while (true) ::pause();
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(channel[1]);
    std::string pending;
    int seen = 0;
    bool isKilled = false;
    char buffer[256];
    while (true) {
      if (!isKilled && seen >= killAfter) {
        ::kill(child, SIGKILL);
        isKilled = true;
      }
      const auto count = ::read(channel[0], buffer, sizeof buffer);
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        reported.push_back("user: " + pending.substr(0, end));
        pending.erase(0, end + 1);
        ++seen;
      }
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
    auto& harness = fixture.open();
    const auto shown = shownConversation(*harness);
    ASSERT_EQ(shown, sentConversation(*harness));
    for (const auto& prompt : reported) {
      ASSERT_NE(std::find(shown.begin(), shown.end(), prompt), shown.end()) << prompt;
    }
    fixture.close();
  }
}

}  // namespace
}  // namespace brivel::agent
