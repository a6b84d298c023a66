// A stored session whose prompts are each several screens tall, reopened in the real host,
// engine and list view: the first frame holds only the rows that show, the rows above come in
// later frames without moving what shows, and scrolling up through them shows each laid out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/session/chat_host_view.hpp"
#include "paged_source.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace large_entries {
namespace {

using timeline_testing::entry;
using timeline_testing::prompted;
using timeline_testing::textCompleted;
using Live = platform::Channel<agent::AgentEventStreamItem>;

constexpr int kTurns = 8;
constexpr int kHostWidth = 520;
constexpr int kHeight = 420;

// A pasted log of 120 numbered lines: its bubble is several screens tall.
std::string largePrompt(int turn) {
  std::string text;
  for (int line = 0; line < 120; ++line) {
    text += "turn " + std::to_string(turn) + " line " + std::to_string(line) +
            ": build step finished with warnings\n";
  }
  return text;
}

std::vector<agent::AgentEventEntry> history() {
  std::vector<agent::AgentEventEntry> entries;
  for (int turn = 0; turn < kTurns; ++turn) {
    const auto t = "t" + std::to_string(turn);
    entries.push_back(entry("p" + std::to_string(turn), prompted(t, {largePrompt(turn)})));
    entries.push_back(entry("r" + std::to_string(turn),
                            textCompleted(t, "c", "b", "Answer " + std::to_string(turn) + ".")));
    entries.push_back(entry("e" + std::to_string(turn), timeline_testing::turnEnded(t)));
  }
  return entries;
}

class ChatHostLargeEntriesTest : public ::testing::Test {
 protected:
  ChatHostLargeEntriesTest() { testing::ensureApplication<QApplication>(); }

  ChatListView& list() { return host_->controller().listView(); }
  double viewportHeight() { return list().viewport()->height(); }

  void open() {
    auto [sender, receiver] = Live::make();
    sender_ = sender;
    host_ = std::make_unique<ChatHostView>(
        testing::pagedSource(history(), std::make_shared<Live::Receiver>(std::move(receiver))),
        main_.executor());
    host_->resize(kHostWidth, kHeight);
    host_->show();
  }

  void shoot(const std::string& name) {
    const char* folder = std::getenv("BRIVEL_LIST_SHOTS");
    if (!folder) return;
    QDir().mkpath(folder);
    host_->grab().save(QDir(folder).filePath(QString::fromStdString(name)));
  }

  bool isUnloaded(const ChatRowID& id) {
    const auto row = std::find_if(list().rows().begin(), list().rows().end(),
                                  [&](const auto& item) { return item->id == id; });
    return (*row)->content.getIf<RowContent::Unloaded>() != nullptr;
  }

  bool nearRowsAreLaidOut() {
    for (const auto& row : list().rows()) {
      const auto rect = list().rowRect(row->id);
      const double distance = std::max({0.0, -rect->bottom(), rect->top() - viewportHeight()});
      if (distance <= viewportHeight() && isUnloaded(row->id)) return false;
    }
    return true;
  }

  // Where each row on screen is, by id.
  std::vector<std::pair<ChatRowID, QRectF>> onScreen() {
    std::vector<std::pair<ChatRowID, QRectF>> result;
    for (const auto& id : list().visibleRowIDs()) result.emplace_back(id, *list().rowRect(id));
    return result;
  }

  runtime::ManualMainQueue main_;
  std::optional<Live::Sender> sender_;  // keeps the live stream open
  std::unique_ptr<ChatHostView> host_;
};

TEST_F(ChatHostLargeEntriesTest, FirstFrameHoldsTheRowsThatShowAndLaterOnesDoNotMoveThem) {
  open();
  ASSERT_TRUE(main_.runUntil([&] { return host_->controller().latestFrameGeneration() >= 1; }));
  // The newest answer, the bottom of the prompt above it and the tail: nothing further up.
  const auto firstRows = list().rows().size();
  EXPECT_LE(firstRows, 3u) << "rows above the screen were laid out before the first frame";
  EXPECT_TRUE(host_->controller().hasRowsAbove());
  const auto shown = onScreen();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().first.raw(), "bottom-tail");
  shoot("large-entries-first-frame.png");

  // Every later frame inserts rows above; what shows stays where it was.
  const auto expectedRows = static_cast<std::size_t>(kTurns * 2 + 2);
  uint64_t seen = host_->controller().latestFrameGeneration();
  ASSERT_TRUE(main_.runUntil([&] {
    if (host_->controller().latestFrameGeneration() != seen) {
      seen = host_->controller().latestFrameGeneration();
      EXPECT_EQ(onScreen(), shown) << "frame " << seen << " moved what shows";
    }
    return list().rows().size() >= expectedRows;
  }));
  EXPECT_GT(seen, 1u);
  EXPECT_EQ(list().rows().size(), expectedRows);
  ASSERT_TRUE(main_.runUntil([&] { return !host_->controller().hasRowsAbove(); }));

  // Up to the top a screen at a time: each screen shows laid-out rows, and each step moves the
  // content by exactly the screen scrolled.
  int step = 0;
  while (list().clipMinY() + viewportHeight() < list().contentHeight() && step < 100) {
    const auto anchor = list().visibleRowIDs().front();
    const auto before = list().rowRect(anchor)->top();
    const double scrolled = std::min(
        viewportHeight(), list().contentHeight() - viewportHeight() - list().clipMinY());
    list().scrollClip(list().clipMinY() + scrolled);
    EXPECT_DOUBLE_EQ(list().rowRect(anchor)->top(), before + scrolled);
    for (const auto& id : list().visibleRowIDs()) {
      EXPECT_FALSE(isUnloaded(id)) << id.raw() << " showed without its layout";
    }
    shoot("large-entries-up-" + std::to_string(++step) + ".png");
    // The engine lays out the rows that came within a screen before the next step.
    ASSERT_TRUE(main_.runUntil([&] { return nearRowsAreLaidOut(); }));
  }
  EXPECT_GT(step, kTurns) << "the prompts are several screens tall";
}

}  // namespace
}  // namespace large_entries
}  // namespace brivel::chat
