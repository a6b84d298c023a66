// The controller's reader and the engine's worker post to the GUI thread while the test's
// thread feeds the live stream and drains the main queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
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

}  // namespace
}  // namespace brivel::chat
