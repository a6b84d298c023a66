#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/forwarding_event_log.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/compaction_entry.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "platform/file/file_contents.hpp"
#include "support/file_change_kill_switch.hpp"
#include "support/read_until_closed.hpp"

// A move (a retry, a move back, a compaction) stopped at each change it makes to a file, or
// refused a write by a file-size limit: the session tree and the event log stay on one branch,
// the one before the move or the one after it, and the caller was told which.
namespace brivel::agent {
namespace agent_harness_move_fault_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;

// With 10 recent tokens kept, a compaction summarises the first prompt and its answer.
constexpr uint32_t kKeepRecentTokens = 10;
constexpr int64_t kEventsPerSegment = 1;
constexpr int64_t kEventsPerLongSegment = 1024;

// A prompt of about twenty estimated tokens; shown by its name.
std::string longPrompt(const std::string& name) { return name + ": " + std::string(80, 'x'); }

std::string nameOf(const std::string& text) { return text.substr(0, text.find(':')); }

/// The current branch as the tree holds it: what the model is sent.
std::vector<std::string> treeConversation(SessionManager& session) {
  std::vector<std::string> lines;
  for (const auto& entry : session.getBranch(std::nullopt)) {
    if (entry.getIf<CompactionEntry>()) lines.emplace_back("compaction");
    const auto* stored = entry.getIf<MessageEntry>();
    if (!stored) continue;
    if (const auto* user = stored->message.getIf<UserMessage>()) {
      lines.push_back("user: " + nameOf(harness_testing::firstText(user->content)));
    } else if (const auto* reply = stored->message.getIf<AssistantMessage>()) {
      std::string text;
      for (const auto& block : reply->content) {
        if (const auto* part = block.getIf<AssistantContentBlock::Text>()) text += part->text;
      }
      lines.push_back("assistant: " + text);
    }
  }
  return lines;
}

/// The current branch as the log holds it: what the transcript shows.
std::vector<std::string> loggedConversation(AgentHarness& harness) {
  std::vector<std::string> lines;
  std::string reply;
  for (const auto& entry : harness.loadLatestDurables(std::nullopt, 100'000)) {
    const auto& event = entry.event;
    if (const auto* prompted = event.getIf<Prompted>()) {
      const auto* text = prompted->content.empty() ? nullptr : prompted->content[0].textIf();
      lines.push_back("user: " + nameOf(text ? *text : std::string()));
    } else if (const auto* content = event.getIf<ContentCompleted>()) {
      if (const auto* text = content->content.textIf()) reply += *text;
    } else if (event.getIf<LLMCallCompleted>()) {
      lines.push_back("assistant: " + reply);
      reply.clear();
    } else if (event.getIf<CompactCompleted>()) {
      lines.emplace_back("compaction");
    }
  }
  return lines;
}

/// Holds a turn at its start while armed, so that a retry's move is all that runs: the turn it
/// starts writes nothing until the test lets it go.
class TurnGate {
 public:
  void arm() {
    std::scoped_lock lock(mutex_);
    isArmed_ = true;
    isReached_ = false;
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      isArmed_ = false;
    }
    changed_.notify_all();
  }
  void waitUntilReached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return isReached_; });
  }
  void pass() {
    std::unique_lock lock(mutex_);
    if (!isArmed_) return;
    isReached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !isArmed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isArmed_ = false;
  bool isReached_ = false;
};

const std::vector<std::string> kBefore = {"user: first", "assistant: one", "user: second",
                                          "assistant: two"};

struct MoveCase {
  std::string name;
  /// What the model answers during the move (a summary), and then the turn it starts.
  std::vector<std::string> replies;
  std::function<void(AgentHarness&, const std::vector<SessionEntry>& branch)> move;
  /// What both stores show once the move is made.
  std::vector<std::string> after;
  /// What they show once the turn the move starts (if it starts one) has ended too.
  std::vector<std::string> afterTurn;
  bool startsTurn = false;
};

const std::vector<std::string> kMovedBack = {"user: first", "assistant: one"};

std::vector<MoveCase> moveCases() {
  std::vector<std::string> compacted = kBefore;
  compacted.emplace_back("compaction");
  return {
      {"retry",
       {"retried"},
       [](AgentHarness& harness, const std::vector<SessionEntry>&) {
         harness.dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                          CommandDelivery::enqueue);
       },
       kMovedBack,
       {"user: first", "assistant: one", "user: second", "assistant: retried"},
       true},
      {"moveBack",
       {},
       [](AgentHarness& harness, const std::vector<SessionEntry>& branch) {
         (void)harness.navigateTree(branch[2].id(), {});
       },
       kMovedBack,
       kMovedBack},
      {"moveBackWithASummary",
       {"left branch"},
       [](AgentHarness& harness, const std::vector<SessionEntry>& branch) {
         NavigateOptions options;
         options.summarize = true;
         (void)harness.navigateTree(branch[2].id(), options);
       },
       kMovedBack,
       kMovedBack},
      {"compaction",
       {"compacted"},
       [](AgentHarness& harness, const std::vector<SessionEntry>&) {
         (void)harness.compact(std::optional<std::string>());
       },
       compacted,
       compacted},
  };
}

/// A session holding two turns, kept aside so that each run starts from it.
class MoveFaultTest : public ::testing::TestWithParam<MoveCase> {
 protected:
  void SetUp() override {
    fixture_.configure = [gate = gate_](AgentHarnessOptions& options) {
      options.compactionSettings.keepRecentTokens = kKeepRecentTokens;
      options.turnContextProvider = [gate](const AgentHarnessContext&) {
        gate->pass();
        return std::optional<std::string>();
      };
    };
    for (const auto* reply : {"one", "two"}) fixture_.stream.add(testing::textReplyEvents(reply));
    auto* harness = &openHarness();
    (void)harness->prompt(longPrompt("first"));
    (void)harness->prompt(longPrompt("second"));
    branch_ = harness->session()->getBranch(std::nullopt);
    ASSERT_EQ(treeConversation(*harness->session()), kBefore);
    fixture_.close();
    kept_ = fixture_.scratch.path() / "kept";
    fs::copy(fixture_.sessionDir(), kept_, fs::copy_options::recursive);
  }

  /// Puts the session back as it was before the move.
  void restore() {
    fs::remove_all(fixture_.sessionDir());
    fs::copy(kept_, fixture_.sessionDir(), fs::copy_options::recursive);
  }

  AgentHarness& open() {
    for (const auto& reply : GetParam().replies) {
      fixture_.stream.add(testing::textReplyEvents(reply));
    }
    fixture_.managed.manager = fixture_.library->open(fixture_.managed.metadata);
    return openHarness();
  }

  /// A log of many short segments, as a long session's: its manifest outgrows the tree's, so
  /// that a file-size limit can refuse the log's half of a move after the tree's half.
  AgentHarness& openHarness() {
    AgentSessionMetadata session;
    session.id = AgentSessionID(fixture_.managed.metadata.id);
    session.cwd = "/w";
    fixture_.log = std::make_shared<JSONLAgentEventLog>(fixture_.sessionDir() / "events", session,
                                                        eventsPerSegment_);
    fixture_.harness = AgentHarness::create(fixture_.options());
    return *fixture_.harness;
  }

  /// Runs the move; true when it was reported made, false when reported failed.
  bool move(AgentHarness& harness) {
    try {
      GetParam().move(harness, branch_);
      return true;
    } catch (const AgentError&) {
      return false;
    }
  }

  /// Both stores on one branch, `expected`.
  void expectBranch(AgentHarness& harness, const std::vector<std::string>& expected) {
    EXPECT_EQ(treeConversation(*harness.session()), expected);
    EXPECT_EQ(loggedConversation(harness), expected);
  }

  /// Every file of the session and what it holds.
  std::map<fs::path, std::string> storedFiles() {
    std::map<fs::path, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(fixture_.sessionDir())) {
      if (item.is_regular_file())
        files[item.path()] = *platform::readFileIfExists(item.path(), 1 << 24);
    }
    return files;
  }

  int64_t eventsPerSegment_ = kEventsPerSegment;
  std::shared_ptr<TurnGate> gate_ = std::make_shared<TurnGate>();
  HarnessFixture fixture_;
  std::vector<SessionEntry> branch_;
  fs::path kept_;
};

/// A child makes the move and is killed just before its first change to a file, then before
/// its second, and so on until it makes the move whole. Each time the session opened again
/// shows one branch in both stores: the one before the move, or the one after it.
TEST_P(MoveFaultTest, AKillAtEachChangeLeavesOneBranch) {
  const auto& row = GetParam();
  // The move's appends go on in the open segment: fewer changes to stop at, the same kinds.
  eventsPerSegment_ = kEventsPerLongSegment;
  bool isMade = false;
  int kills = 0;
  for (int killAt = 1; !isMade; ++killAt) {
    SCOPED_TRACE(killAt);
    ASSERT_LT(killAt, 200) << "the move never ends";
    restore();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const auto child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      try {
        auto& harness = open();
        gate_->arm();
        test_support::FileChangeKillSwitch killSwitch(killAt, {channel[1], STDERR_FILENO});
        if (!killSwitch.install()) ::_exit(4);
        const bool isTold = move(harness);
        const auto report = std::string(isTold ? "made" : "failed") + "\n";
        if (::write(channel[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(channel[1]);
    const std::string report = test_support::readUntilClosed(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      ASSERT_EQ(WTERMSIG(status), SIGKILL);
      ++kills;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // No fault: the move is made and told so.
      ASSERT_EQ(report, "made\n");
      isMade = true;
    }

    auto& reopened = open();
    const auto shown = treeConversation(*reopened.session());
    EXPECT_EQ(loggedConversation(reopened), shown);
    if (isMade) {
      EXPECT_EQ(shown, row.after);
    } else {
      EXPECT_TRUE(shown == kBefore || shown == row.after) << ::testing::PrintToString(shown);
    }
    // Settled once: opening again changes nothing.
    fixture_.close();
    auto& again = open();
    EXPECT_EQ(treeConversation(*again.session()), shown);
    EXPECT_EQ(loggedConversation(again), shown);
    fixture_.close();
    if (HasFailure()) return;
  }
  EXPECT_GE(kills, 2);
}

/// Each write of the move in turn is refused by a file-size limit (as a full disk refuses it):
/// the move is either made or reported failed, and both stores show the branch it was told,
/// in memory and once opened again.
TEST_P(MoveFaultTest, AWriteRefusedAtEachPointLeavesTheBranchTheCallerWasTold) {
  const auto& row = GetParam();
  // Just short of the end of each write the move makes: of each line it appends, of each file
  // it writes anew. Each limit refuses that write and the ones reaching further.
  restore();
  const auto before = storedFiles();
  std::map<fs::path, std::string> moved;
  {
    auto& harness = open();
    gate_->arm();
    ASSERT_TRUE(move(harness));
    if (row.startsTurn) gate_->waitUntilReached();
    moved = storedFiles();
    gate_->release();
    harness.waitForIdle();
    fixture_.close();
  }
  std::set<uint64_t> limits = {0};
  for (const auto& [path, after] : moved) {
    const auto found = before.find(path);
    if (found != before.end() && found->second == after) continue;
    const bool isAppended = found != before.end() && after.starts_with(found->second);
    if (isAppended) {
      for (auto end = after.find('\n', found->second.size()); end != std::string::npos;
           end = after.find('\n', end + 1)) {
        limits.insert(end);
      }
    }
    if (!after.empty()) limits.insert(after.size() - 1);
    // Room for every write of the move.
    limits.insert(std::max(*limits.rbegin(), static_cast<uint64_t>(after.size())));
  }

  int made = 0;
  int failed = 0;
  for (const auto limit : limits) {
    SCOPED_TRACE(limit);
    restore();
    auto& harness = open();
    gate_->arm();
    bool isTold = false;
    {
      history_testing::FileSizeLimit fileSizeLimit(limit);
      isTold = move(harness);
    }
    ++(isTold ? made : failed);
    // A retry's turn stops at its start: what the stores hold then is the move alone.
    if (isTold && row.startsTurn) gate_->waitUntilReached();
    expectBranch(harness, isTold ? row.after : kBefore);
    gate_->release();
    harness.waitForIdle();
    const auto& settled = isTold ? row.afterTurn : kBefore;
    fixture_.close();
    expectBranch(open(), settled);
    fixture_.close();
    if (HasFailure()) return;
  }
  // The sweep reached both ends: moves refused and moves made.
  EXPECT_GT(failed, 0);
  EXPECT_GT(made, 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveFaultTest, ::testing::ValuesIn(moveCases()),
                         [](const ::testing::TestParamInfo<MoveCase>& caseInfo) {
                           return caseInfo.param.name;
                         });

/// The session's event log, refusing a compaction's completed event while the disk refuses
/// every write from then on, as a disk that fills up does: the history's move back is refused
/// too, until the test makes room again.
class CompactionRefusingEventLog final : public testing::ForwardingEventLog {
 public:
  using ForwardingEventLog::ForwardingEventLog;

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    refuseACompaction({event});
    return ForwardingEventLog::append(std::move(event), parentId);
  }
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    refuseACompaction(events);
    return ForwardingEventLog::appendAll(std::move(events));
  }

  std::optional<history_testing::FileSizeLimit> fullDisk;

 private:
  void refuseACompaction(const std::vector<AgentEvent>& events) {
    const bool isCompaction = std::any_of(events.begin(), events.end(), [](const auto& event) {
      return event.template getIf<CompactCompleted>() != nullptr;
    });
    if (!isCompaction) return;
    fullDisk.emplace(0);
    throw std::runtime_error("No space left on device");
  }
};

// A compaction the log refused, whose move back the history refused too, is not brought back:
// the history stores its tip once it can, so the next open finds the branch the caller was told.
TEST(AgentHarnessMoveFault, ACompactionRefusedByBothStoresStaysTakenBack) {
  HarnessFixture fixture;
  std::shared_ptr<CompactionRefusingEventLog> refusing;
  fixture.configure = [&](AgentHarnessOptions& options) {
    options.compactionSettings.keepRecentTokens = kKeepRecentTokens;
    refusing = std::make_shared<CompactionRefusingEventLog>(options.eventLog);
    options.eventLog = refusing;
  };
  for (const auto* reply : {"one", "two", "compacted"}) {
    fixture.stream.add(testing::textReplyEvents(reply));
  }
  auto& harness = fixture.open();
  (void)harness->prompt(longPrompt("first"));
  (void)harness->prompt(longPrompt("second"));
  EXPECT_THROW((void)harness->compact(std::optional<std::string>()), AgentError);
  refusing->fullDisk.reset();
  EXPECT_EQ(treeConversation(*harness->session()), kBefore);

  fixture.reopen();
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    auto& reopened = *fixture.reopen();
    EXPECT_EQ(treeConversation(*reopened.session()), kBefore);
    EXPECT_EQ(loggedConversation(reopened), kBefore);
  }
}

}  // namespace
}  // namespace agent_harness_move_fault_test
}  // namespace brivel::agent
