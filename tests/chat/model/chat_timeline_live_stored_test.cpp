// One session driven through every way a turn ends, folded as the transcript folds it live and
// read back from the stored history and event log, whole and in pages: what a reopened session
// shows is what the live one showed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/forwarding_event_log.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"
#include "platform/base64.hpp"

namespace brivel::chat {
namespace {

using agent::AssistantContentBlock;
using agent::AssistantMessageEvent;
using agent::StopReason;
using timeline_testing::describeShown;
using Timeline = std::vector<std::string>;

constexpr auto kAllEvents = std::numeric_limits<int64_t>::max();

/// One scripted reply, streamed block by block; every event carries the reply as far as it
/// came, as a provider's do.
class ReplyScript {
 public:
  explicit ReplyScript(std::string callId) : reply_(agent::testing::assistantReply({})) {
    reply_.messageId = std::move(callId);
    events_.push_back(AssistantMessageEvent::start(reply_));
  }

  ReplyScript& reasoning(const std::vector<std::string>& deltas, bool isEnded = true) {
    const auto index = openBlock(AssistantContentBlock::reasoning("", std::nullopt, false));
    events_.push_back(AssistantMessageEvent::reasoningStart(index, reply_));
    std::string text;
    for (const auto& delta : deltas) {
      text += delta;
      setBlock(index, AssistantContentBlock::reasoning(text, std::nullopt, false));
      events_.push_back(AssistantMessageEvent::reasoningDelta(index, delta, reply_));
    }
    if (isEnded) events_.push_back(AssistantMessageEvent::reasoningEnd(index, text, reply_));
    return *this;
  }

  ReplyScript& text(const std::vector<std::string>& deltas, bool isEnded = true) {
    const auto index = openBlock(AssistantContentBlock::text("", std::nullopt));
    events_.push_back(AssistantMessageEvent::textStart(index, reply_));
    std::string text;
    for (const auto& delta : deltas) {
      text += delta;
      setBlock(index, AssistantContentBlock::text(text, std::nullopt));
      events_.push_back(AssistantMessageEvent::textDelta(index, delta, reply_));
    }
    if (isEnded) events_.push_back(AssistantMessageEvent::textEnd(index, text, reply_));
    return *this;
  }

  ReplyScript& toolCall(const std::string& id, const std::string& name) {
    auto call = agent::testing::callBlock(id, name);
    const auto index = openBlock(AssistantContentBlock::toolCall(call));
    events_.push_back(AssistantMessageEvent::toolCallStart(index, reply_));
    events_.push_back(AssistantMessageEvent::toolCallDelta(index, "{}", reply_));
    events_.push_back(AssistantMessageEvent::toolCallEnd(index, std::move(call), reply_));
    return *this;
  }

  /// The reply so far, left streaming.
  [[nodiscard]] std::vector<AssistantMessageEvent> open() const { return events_; }

  [[nodiscard]] std::vector<AssistantMessageEvent> done(StopReason reason = StopReason::stop) {
    reply_.stopReason = reason;
    events_.push_back(AssistantMessageEvent::done(reason, reply_));
    return events_;
  }

  /// Ends with the provider's error event, as a stream that cannot be read on does.
  [[nodiscard]] std::vector<AssistantMessageEvent> failed(const std::string& message) {
    reply_.stopReason = StopReason::error;
    reply_.errorMessage = message;
    events_.push_back(AssistantMessageEvent::error(StopReason::error, reply_));
    return events_;
  }

 private:
  int64_t openBlock(AssistantContentBlock block) {
    reply_.content.push_back(std::move(block));
    return static_cast<int64_t>(reply_.content.size() - 1);
  }
  void setBlock(int64_t index, AssistantContentBlock block) {
    reply_.content[static_cast<std::size_t>(index)] = std::move(block);
  }

  agent::AssistantMessage reply_;
  std::vector<AssistantMessageEvent> events_;
};

// A PNG of `width` x `height` as base64: its header, then `padding` bytes of no image data, so
// that a large one stays in its segment when stored.
std::string pngBase64(uint32_t width, uint32_t height, std::size_t padding) {
  std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  for (const auto value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  }
  bytes += std::string("\x08\x06\0\0\0", 5) + std::string(padding, 'p');
  return platform::encodeBase64(bytes);
}

/// A tool that reports a status, output and progress as it runs, then returns text and two
/// images, one small enough to be read with its entry and one left in the segment.
std::shared_ptr<const agent::AgentTool> reportingTool() {
  return agent::testing::makeTool(
      "report", [](const std::string&, const agent::JSONValue&,
                   const agent::AgentToolUpdateHandler& onUpdate, const auto&) {
        onUpdate(agent::AgentToolUpdate::status("Reading src/main.cpp"));
        onUpdate(agent::AgentToolUpdate::textDelta("line 1\n"));
        onUpdate(agent::AgentToolUpdate::progress(1, 2));
        return agent::AgentToolResult{{agent::ContentBlock::text("read"),
                                       agent::ContentBlock::image("image/png", pngBase64(3, 2, 0)),
                                       agent::ContentBlock::image("image/png",
                                                                  pngBase64(640, 480, 40'000))},
                                      agent::JSONValue(),
                                      std::nullopt};
      });
}

// A prompt long enough that a compaction finds history to summarise.
std::string longPrompt(const std::string& name) { return name + ": " + std::string(400, 'x'); }

/// The transcript as the session controller keeps it: the stream's first page, then every live
/// item, and a branch change read back from the store.
class LiveTranscript {
 public:
  explicit LiveTranscript(agent::AgentHarness& harness)
      : harness_(&harness), recorder_(std::make_unique<agent::harness_testing::EventRecorder>(
                                harness.eventStream(kAllEvents))) {
    timeline_ = reducer_.replaceAll(recorder_->history(), false);
  }

  /// Folds what the harness published so far.
  Timeline catchUp() {
    recorder_->catchUp(*harness_);
    const auto items = recorder_->items();
    for (; folded_ < items.size(); ++folded_) {
      const auto& item = items[folded_];
      if (const auto* entry = item.entryIf()) {
        if (auto next = reducer_.applyDurable(*entry)) timeline_ = std::move(next);
      } else if (const auto* change = item.event().getIf<agent::BranchChanged>()) {
        timeline_ = reducer_.replaceAll(harness_->loadLatestDurables(change->to, kAllEvents), false);
      } else {
        timeline_ = reducer_.applyDelta(item.event());
      }
    }
    return describeShown(*timeline_);
  }

  /// How many events of case `which` have arrived.
  [[nodiscard]] std::size_t count(agent::AgentEvent::Case which) const {
    std::size_t seen = 0;
    for (const auto& item : recorder_->items()) seen += item.event().which() == which ? 1 : 0;
    return seen;
  }

  /// Folds until `count` events of case `which` have arrived.
  Timeline waitFor(agent::AgentEvent::Case which, std::size_t count) {
    recorder_->waitFor(which, count);
    return catchUp();
  }

 private:
  agent::AgentHarness* harness_;
  std::unique_ptr<agent::harness_testing::EventRecorder> recorder_;
  std::size_t folded_ = 0;
  ChatTimelineReducer reducer_;
  ChatTimelineReducer::TimelinePtr timeline_;
};

/// The stored branch folded whole.
Timeline storedWhole(agent::AgentHarness& harness) {
  ChatTimelineReducer reducer;
  return describeShown(
      *reducer.replaceAll(harness.loadLatestDurables(std::nullopt, kAllEvents), false));
}

/// The stored branch folded newest page first, `pageSize` entries a page.
Timeline storedInPages(agent::AgentHarness& harness, int64_t pageSize) {
  return describeShown(*timeline_testing::foldedInPages(harness, pageSize));
}

/// The stored branch, whole and in pages that split it at every entry, equals `shown`.
void expectStoredShows(agent::AgentHarness& harness, const Timeline& shown) {
  EXPECT_EQ(storedWhole(harness), shown);
  for (const int64_t pageSize : {1, 2, 3, 5}) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    ASSERT_EQ(storedInPages(harness, pageSize), shown);
  }
}

/// Whether the disk has room; it fills as the log is given a reply's first block.
struct Disk {
  std::atomic<bool> fillsAtReply = false;
  std::atomic<bool> isFull = false;

  void write(const std::filesystem::path& root, bool holdsReply = false) {
    if (holdsReply && fillsAtReply.exchange(false)) isFull = true;
    if (isFull) {
      throw std::filesystem::filesystem_error(
          "write", root, std::make_error_code(std::errc::no_space_on_device));
    }
  }
};

/// The session's history on disk, refusing every write while the disk is full.
class DiskHistoryStore final : public agent::AgentHistoryStore {
 public:
  DiskHistoryStore(std::shared_ptr<agent::AgentHistoryStore> inner, Disk& disk)
      : inner_(std::move(inner)), disk_(disk) {}

  [[nodiscard]] const std::filesystem::path& root() const noexcept override {
    return inner_->root();
  }
  void append(const agent::SessionEntry& entry) override {
    disk_.write(root());
    inner_->append(entry);
  }
  void setCurrentLeaf(const std::optional<std::string>& id) override {
    disk_.write(root());
    inner_->setCurrentLeaf(id);
  }
  [[nodiscard]] std::optional<agent::SessionEntry> loadEntry(const std::string& id) override {
    return inner_->loadEntry(id);
  }
  [[nodiscard]] std::vector<agent::SessionEntry> loadEntries() override {
    return inner_->loadEntries();
  }
  void visitOutlines(const OutlineVisitor& visit) override { inner_->visitOutlines(visit); }
  [[nodiscard]] std::vector<agent::SessionEntry> loadEntriesWithIds(
      const std::vector<std::string>& ids) override {
    return inner_->loadEntriesWithIds(ids);
  }
  [[nodiscard]] std::vector<agent::SessionEntry> loadCurrentBranch() override {
    return inner_->loadCurrentBranch();
  }
  [[nodiscard]] std::vector<agent::SessionEntry> loadBranch(const std::string& leaf) override {
    return inner_->loadBranch(leaf);
  }
  [[nodiscard]] std::optional<std::string> currentLeaf() override { return inner_->currentLeaf(); }
  [[nodiscard]] agent::AgentHistoryManifest loadManifest() override {
    return inner_->loadManifest();
  }
  [[nodiscard]] bool tryTakeWriteLock() override { return inner_->tryTakeWriteLock(); }
  [[nodiscard]] bool holdsWriteLock() override { return inner_->holdsWriteLock(); }
  void releaseWriteLock() override { inner_->releaseWriteLock(); }
  [[nodiscard]] std::vector<std::string> damagedEntries() override {
    return inner_->damagedEntries();
  }
  [[nodiscard]] std::vector<std::optional<agent::ParentJoin>> joinPastLostLines(
      const std::vector<agent::MissingParent>& missing) override {
    return inner_->joinPastLostLines(missing);
  }

 private:
  std::shared_ptr<agent::AgentHistoryStore> inner_;
  Disk& disk_;
};

/// The session's event log on disk, refusing every write while the disk is full.
class DiskEventLog final : public agent::testing::ForwardingEventLog {
 public:
  DiskEventLog(std::shared_ptr<agent::AgentEventLog> inner, Disk& disk)
      : ForwardingEventLog(std::move(inner)), disk_(disk) {}

  agent::AgentEventEntry append(agent::AgentEvent event,
                                const std::optional<agent::AgentEventID>& parentId) override {
    disk_.write("events", isReply(event));
    return ForwardingEventLog::append(std::move(event), parentId);
  }
  std::vector<agent::AgentEventEntry> appendAll(std::vector<agent::AgentEvent> events) override {
    disk_.write("events", std::any_of(events.begin(), events.end(), isReply));
    return ForwardingEventLog::appendAll(std::move(events));
  }
  void setCurrentLeaf(const std::optional<agent::AgentEventID>& leaf) override {
    disk_.write("events");
    ForwardingEventLog::setCurrentLeaf(leaf);
  }

 private:
  static bool isReply(const agent::AgentEvent& event) {
    return event.which() == agent::AgentEvent::Case::contentCompleted;
  }
  Disk& disk_;
};

/// What a process killed at this moment leaves: a copy of the session's files, put back over
/// them once the harness has gone (its teardown writes an ending the kill never would).
class KilledFiles {
 public:
  KilledFiles(const std::filesystem::path& sessionDir, const std::filesystem::path& scratch)
      : sessionDir_(sessionDir), copy_(scratch / "killed") {
    std::filesystem::copy(sessionDir_, copy_, std::filesystem::copy_options::recursive);
  }
  void restore() const {
    std::filesystem::remove_all(sessionDir_);
    std::filesystem::copy(copy_, sessionDir_, std::filesystem::copy_options::recursive);
  }

 private:
  std::filesystem::path sessionDir_;
  std::filesystem::path copy_;
};

/// The streaming message of a live timeline sealed with `status`: what a turn the process died
/// in showed, and how a reopened session ends it.
Timeline endedAs(Timeline live, const std::string& status) {
  auto& last = live.back();
  EXPECT_TRUE(last.starts_with("*")) << last;
  last.erase(0, 1);
  last.replace(last.find(":streaming{"), std::string(":streaming{").size(), ":" + status + "{");
  return live;
}

struct Step {
  std::string name;
  /// Runs the step against the harness; returns what the live transcript shows once it is
  /// done and what the stored branch is to show.
  std::function<std::pair<Timeline, Timeline>(agent::harness_testing::HarnessFixture&,
                                              std::unique_ptr<LiveTranscript>&)>
      run;
};

TEST(ChatTimelineLiveStored, EveryEndingOfATurnReadsBackAsItWasShown) {
  using Case = agent::AgentEvent::Case;
  Disk disk;
  agent::harness_testing::HarnessFixture fixture;
  fixture.configure = [&disk](agent::AgentHarnessOptions& options) {
    options.tools = {agent::testing::okTool("probe"), reportingTool()};
    options.compactionSettings.keepRecentTokens = 50;
    options.eventLog = std::make_shared<DiskEventLog>(options.eventLog, disk);
  };
  // Both stores on one disk that can fill (the history's until the session reopens).
  const auto metadata = fixture.managed.metadata;
  fixture.managed.manager.reset();
  fixture.managed.manager = std::make_shared<agent::SessionManager>(
      std::make_shared<DiskHistoryStore>(
          std::make_shared<agent::SegmentedAgentHistoryStore>(
              fixture.sessionDir() / "agent-history", metadata),
          disk),
      metadata);
  auto live = std::make_unique<LiveTranscript>(*fixture.open());
  const auto settle = [&] {
    fixture.harness->waitForIdle();
    const auto shown = live->catchUp();
    return std::pair{shown, shown};
  };
  const auto prompt = [&](const std::string& text) {
    fixture.harness->dispatch(agent::harness_testing::promptCommand(text),
                              agent::CommandDelivery::enqueue);
  };
  Timeline beforeCompaction;

  const std::vector<Step> steps = {
      {"a completed turn that reasons and calls a tool",
       [&](auto& session, auto&) {
         session.stream.add(ReplyScript("call-a")
                                .reasoning({"Let me ", "look."})
                                .text({"Probing ", "now."})
                                .toolCall("tool-1", "probe")
                                .done(StopReason::toolUse));
         session.stream.add(
             ReplyScript("call-b").reasoning({"It answered."}).text({"All ", "done."}).done());
         prompt(longPrompt("probe it"));
         return settle();
       }},
      {"a tool that reports as it runs and returns images",
       [&](auto& session, auto&) {
         session.stream.add(
             ReplyScript("call-r").toolCall("tool-r", "report").done(StopReason::toolUse));
         session.stream.add(ReplyScript("call-s").text({"Seen."}).done());
         prompt(longPrompt("report"));
         return settle();
       }},
      {"a turn aborted while it streams",
       [&](auto& session, auto& transcript) {
         session.stream.add(
             ReplyScript("call-c").reasoning({"Hmm"}, false).text({"Half ", "an"}, false).open(),
             true);
         const auto deltas = transcript->count(Case::contentDelta);
         prompt(longPrompt("stall"));
         transcript->waitFor(Case::contentDelta, deltas + 2);
         session.harness->abort();
         return settle();
       }},
      {"a model call that fails mid-stream",
       [&](auto& session, auto&) {
         session.stream.add(
             ReplyScript("call-d").text({"Partial ", "answ"}, false).failed("Connection lost"));
         prompt(longPrompt("fail"));
         return settle();
       }},
      {"a stream that drops after some text, and one that fails before any",
       [&](auto& session, auto&) {
         session.stream.addFailing(
             ReplyScript("call-e").reasoning({"Thinking"}, false).text({"Cut "}, false).open(),
             std::make_exception_ptr(agent::AgentError::internalError("decode error")));
         prompt(longPrompt("drop"));
         session.harness->waitForIdle();
         session.stream.addFailing(
             {}, std::make_exception_ptr(agent::AgentError::internalError("refused")));
         prompt(longPrompt("refuse"));
         return settle();
       }},
      {"a disk that fills as a reply streams, then has room for the next turn",
       [&](auto& session, auto& transcript) {
         disk.fillsAtReply = true;
         session.stream.add(ReplyScript("call-x").text({"Never ", "kept."}).done());
         prompt(longPrompt("full"));
         session.harness->waitForIdle();
         disk.isFull = false;
         session.stream.add(ReplyScript("call-y").text({"Later."}).done());
         prompt("after");
         const auto shown = settle().first;
         // Neither store kept the reply: read back, its turn shows the failure alone.
         auto stored = shown;
         EXPECT_GE(stored.size(), 3U);
         auto& failure = stored[stored.size() - 3];
         EXPECT_NE(failure.find(":failed("), std::string::npos) << failure;
         EXPECT_NE(failure.find("Never kept."), std::string::npos) << failure;
         failure = failure.substr(0, failure.find("){") + 2) + "}";
         transcript.reset();
         transcript = std::make_unique<LiveTranscript>(*session.reopen());
         const auto reopened = transcript->catchUp();
         EXPECT_EQ(reopened, stored);
         return std::pair{reopened, stored};
       }},
      {"a process killed while a reply streams, then reopened",
       [&](auto& session, auto& transcript) {
         session.stream.add(ReplyScript("call-f").text({"Written ", "out."}).open(), true);
         const auto completions = transcript->count(Case::contentCompleted);
         prompt(longPrompt("kill"));
         const auto shown = transcript->waitFor(Case::contentCompleted, completions + 1);
         const KilledFiles killed(session.sessionDir(), session.scratch.path());
         transcript.reset();
         session.harness.reset();
         session.log.reset();
         killed.restore();
         transcript = std::make_unique<LiveTranscript>(*session.reopen());
         const auto reopened = transcript->catchUp();
         EXPECT_EQ(reopened, endedAs(shown, "interrupted"));
         beforeCompaction = reopened;
         return std::pair{reopened, endedAs(shown, "interrupted")};
       }},
      {"a compaction",
       [&](auto& session, auto&) {
         session.stream.add(ReplyScript("call-g").text({"Summary."}).done());
         session.harness->compact(std::optional<std::string>());
         auto shown = settle();
         // The transcript reloads the branch; nothing it showed is gone.
         EXPECT_EQ(shown.first, beforeCompaction);
         return shown;
       }},
      {"a turn retried on a new branch",
       [&](auto& session, auto&) {
         session.stream.add(ReplyScript("call-h").text({"First try."}).done());
         prompt("again");
         session.harness->waitForIdle();
         session.stream.add(ReplyScript("call-i").reasoning({"Once more."}).text({"Second."}).done());
         session.harness->dispatch(agent::AgentCommand::retry(agent::RetryTarget::lastUserTurn()),
                                   agent::CommandDelivery::enqueue);
         return settle();
       }},
  };

  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto [shown, stored] = step.run(fixture, live);
    ASSERT_EQ(shown.empty() || !shown.back().starts_with("*"), true) << shown.back();
    expectStoredShows(*fixture.harness, stored);
  }

  // Reopened after a clean close, the whole session reads back as it was shown.
  const auto shown = live->catchUp();
  live.reset();
  fixture.reopen();
  expectStoredShows(*fixture.harness, shown);
}

}  // namespace
}  // namespace brivel::chat
