// The controller's reader and the engine's worker post to the GUI thread while the test's
// thread feeds the live stream and drains the main queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "agent/harness/event_broadcaster.hpp"
#include "chat/session/chat_host_view.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using timeline_testing::entry;
using timeline_testing::prompted;
using Live = platform::Channel<agent::AgentEventStreamItem>;

// A source whose one stream has no history and whose live items come from `sender`.
TranscriptSource liveSource(std::shared_ptr<Live::Receiver> receiver) {
  return {
      .eventStream =
          [receiver](int64_t) {
            return agent::StartedEventStream{{}, std::move(*receiver)};
          },
      .loadLatest = [](const auto&, int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .loadBefore = [](const auto&, int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .loadFromStart = [](const auto&, const auto&,
                          int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .retryLastUserTurn = [] {},
  };
}

void sendPrompts(const Live::Sender& sender, int count) {
  for (int index = 0; index < count; ++index) {
    const auto id = "p" + std::to_string(index);
    if (!sender.send(agent::AgentEventStreamItem::durable(entry(id, prompted(id, {id}))))) return;
  }
}

bool isPromptRow(const ChatRowSnapshotPtr& row) { return row->id.raw().starts_with("msg-user-"); }

// The prompts' rows, top first; rows far from the viewport hold no text, so ids tell them.
std::vector<std::string> promptRowIDs(const ChatListView& list) {
  std::vector<std::string> ids;
  for (const auto& row : list.rows()) {
    if (isPromptRow(row)) ids.emplace_back(row->id.raw());
  }
  return ids;
}

TEST(ChatSessionControllerThreads, LiveItemsFromAnotherThreadReachTheListInOrder) {
  testing::ensureApplication<QApplication>();
  runtime::ManualMainQueue main;
  auto [sender, receiver] = Live::make();
  ChatHostView host(liveSource(std::make_shared<Live::Receiver>(std::move(receiver))),
                    main.executor());
  host.resize(500, 400);
  host.show();
  std::jthread producer([sender = sender] { sendPrompts(sender, 100); });
  ASSERT_TRUE(
      main.runUntil([&] { return promptRowIDs(host.controller().listView()).size() == 100; }));
  const auto ids = promptRowIDs(host.controller().listView());
  for (std::size_t index = 0; index < ids.size(); ++index) {
    EXPECT_TRUE(ids[index].starts_with("msg-user-p" + std::to_string(index) + "-")) << ids[index];
  }
}

TEST(ChatSessionControllerThreads, DestroyedWhileItsStreamIsStillFed) {
  testing::ensureApplication<QApplication>();
  runtime::ManualMainQueue main;
  auto [sender, receiver] = Live::make();
  auto host = std::make_unique<ChatHostView>(
      liveSource(std::make_shared<Live::Receiver>(std::move(receiver))), main.executor());
  host->resize(500, 400);
  host->show();
  std::jthread producer([sender = sender] { sendPrompts(sender, 100'000); });
  ASSERT_TRUE(main.runUntil(
      [&] { return std::ranges::any_of(host->controller().listView().rows(), isPromptRow); }));
  host.reset();  // the reader is cancelled and joined; the stream's sender learns it is gone
  producer.join();
  main.drain();  // what was posted for the controller finds it gone
  EXPECT_TRUE(sender.isClosed());
}


// The reader stalls on a branch reload while the harness publishes past the stream's bound: the
// stream is closed, and the reader attaches again and shows every entry from the log.
TEST(ChatSessionControllerThreads, ReaderThatFellBehindAttachesAgainAndCatchesUpFromTheLog) {
  testing::ensureApplication<QApplication>();
  runtime::ManualMainQueue main;
  agent::EventBroadcaster broadcaster(4);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<agent::AgentEventEntry> log;  // guarded by mutex, as are the three below
  int streamsOpened = 0;
  bool isReloadWaiting = false;
  bool isReloadReleased = false;
  const TranscriptSource source{
      .eventStream =
          [&](int64_t) {
            std::scoped_lock lock(mutex);
            ++streamsOpened;
            return agent::StartedEventStream{log, broadcaster.subscribe()};
          },
      .loadLatest =
          [&](const auto&, int64_t) {
            std::unique_lock lock(mutex);
            auto branch = log;  // read before the entries stored while it stalls
            isReloadWaiting = true;
            changed.notify_all();
            changed.wait(lock, [&] { return isReloadReleased; });
            return branch;
          },
      .loadBefore = [](const auto&, int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .loadFromStart = [](const auto&, const auto&,
                          int64_t) { return std::vector<agent::AgentEventEntry>{}; },
      .retryLastUserTurn = [] {},
  };
  // Stored, then broadcast, under the lock: a stream opened meanwhile has it in one half only.
  const auto store = [&](int index) {
    const auto id = "p" + std::to_string(index);
    std::scoped_lock lock(mutex);
    log.push_back(entry(id, prompted(id, {id})));
    broadcaster.emitDurable(log.back());
  };
  store(0);
  ChatHostView host(source, main.executor());
  host.resize(500, 400);
  host.show();
  ASSERT_TRUE(main.runUntil([&] { return promptRowIDs(host.controller().listView()).size() == 1; }));

  broadcaster.emitDelta(agent::AgentEvent::branchChanged(
      {agent::AgentEventID("p0"), agent::AgentEventID("p0"), agent::BranchChangeReason::retry}));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return isReloadWaiting; });
  }
  for (int index = 1; index < 10; ++index) store(index);
  {
    std::scoped_lock lock(mutex);
    isReloadReleased = true;
  }
  changed.notify_all();
  ASSERT_TRUE(main.runUntil([&] { return promptRowIDs(host.controller().listView()).size() == 10; }));
  store(10);
  ASSERT_TRUE(main.runUntil([&] { return promptRowIDs(host.controller().listView()).size() == 11; }));
  const auto ids = promptRowIDs(host.controller().listView());
  for (std::size_t index = 0; index < ids.size(); ++index) {
    EXPECT_TRUE(ids[index].starts_with("msg-user-p" + std::to_string(index) + "-")) << ids[index];
  }
  std::scoped_lock lock(mutex);
  EXPECT_EQ(streamsOpened, 2);
}

}  // namespace
}  // namespace brivel::chat
