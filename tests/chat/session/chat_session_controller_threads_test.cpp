// The controller's reader and the engine's worker post to the GUI thread while the test's
// thread feeds the live stream and drains the main queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/markdown/text_content.hpp"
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
      .retryLastUserTurn = [] {},
  };
}

void sendPrompts(const Live::Sender& sender, int count) {
  for (int index = 0; index < count; ++index) {
    const auto id = "p" + std::to_string(index);
    if (!sender.send(agent::AgentEventStreamItem::durable(entry(id, prompted(id, {id}))))) return;
  }
}

std::size_t textRows(const ChatListView& list) {
  std::size_t count = 0;
  for (const auto& row : list.rows())
    count += std::holds_alternative<TextContent>(row->content.value());
  return count;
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
  ASSERT_TRUE(main.runUntil([&] { return textRows(host.controller().listView()) == 100; }));
  std::vector<std::string> texts;
  for (const auto& row : host.controller().listView().rows()) {
    if (const auto* text = std::get_if<TextContent>(&row->content.value()))
      texts.push_back(text->plainText);
  }
  for (std::size_t index = 0; index < texts.size(); ++index) {
    EXPECT_EQ(texts[index], "p" + std::to_string(index));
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
  ASSERT_TRUE(main.runUntil([&] { return textRows(host->controller().listView()) > 0; }));
  host.reset();  // the reader is cancelled and joined; the stream's sender learns it is gone
  producer.join();
  main.drain();  // what was posted for the controller finds it gone
  EXPECT_TRUE(sender.isClosed());
}

}  // namespace
}  // namespace brivel::chat
