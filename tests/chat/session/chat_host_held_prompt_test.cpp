// A reopened session whose newest prompt is past the bounds a bubble shows, in the real host,
// engine and list view: the first frame lays out only the bottom of the bubble that the screen
// shows, and the rest of it comes later without moving what shows or what is selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/text_item_view.hpp"
#include "paged_source.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace held_prompt {
namespace {

using timeline_testing::entry;
using timeline_testing::prompted;
using timeline_testing::textCompleted;
using Live = platform::Channel<agent::AgentEventStreamItem>;

constexpr int kHostWidth = 520;
constexpr int kHeight = 420;

// Lines of emoji and words of both directions, each a few bubble lines wide and none like
// another; `separator` ends each.
std::string lines(int count, const std::string& separator) {
  const char* words[] = {"שלום", "👩‍👩‍👧", "مرحبا", "hello", "🇫🇷", "123", "😀", "עולם",
                         "build"};
  std::string text;
  for (int line = 0; line < count; ++line) {
    text += std::to_string(line) + ":";
    for (int word = 0; word < 16; ++word) {
      text += ' ';
      text += words[(line * 7 + word * 5) % 9];
    }
    text += separator;
  }
  return text;
}

struct Shape {
  const char* name;
  std::string prompt;
};

// Both are held to the bubble's bounds: markdown paragraphs past its 200 lines, and a paste
// past the size rendered as markdown, shown as plain lines.
std::vector<Shape> shapes() {
  return {{"markdown paragraphs", lines(150, "\n\n")},
          {"plain lines past the markdown bound", lines(9'000, "\n")}};
}

class ChatHostHeldPromptTest : public ::testing::TestWithParam<int> {
 protected:
  ChatHostHeldPromptTest() { testing::ensureApplication<QApplication>(); }

  ChatListView& list() { return host_->controller().listView(); }

  void open(const std::string& prompt) {
    std::vector<agent::AgentEventEntry> entries{
        entry("p0", prompted("t0", {prompt})),
        entry("r0", textCompleted("t0", "c", "b", "Answer 0.")),
        entry("e0", timeline_testing::turnEnded("t0"))};
    auto [sender, receiver] = Live::make();
    sender_ = sender;
    host_ = std::make_unique<ChatHostView>(
        testing::pagedSource(std::move(entries),
                             std::make_shared<Live::Receiver>(std::move(receiver))),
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

  const ChatRowSnapshot* bubbleRow() {
    for (const auto& row : list().rows()) {
      const auto* text = row->content.getIf<TextContent>();
      if (text && text->role == ChatRole::user) return row.get();
    }
    return nullptr;
  }

  const TextContent& bubble() { return *bubbleRow()->content.getIf<TextContent>(); }

  TextItemView* bubbleView() {
    const auto rect = list().rowRect(bubbleRow()->id);
    for (auto* child : list().viewport()->findChildren<TextItemView*>()) {
      if (child->isVisible() &&
          child->mapTo(list().viewport(), QPoint()).y() == qRound(rect->top()))
        return child;
    }
    return nullptr;
  }

  // Where each line of the bubble that shows starts on screen, by where its text starts.
  std::map<int, QPointF> linesOnScreen() {
    std::map<int, QPointF> result;
    auto* view = bubbleView();
    const auto frame = view->textRenderFrame();
    for (const auto& line : bubble().textLayout.lines()) {
      const auto at = QPointF(view->mapTo(list().viewport(), QPoint())) +
                      QPointF(frame.x + line.origin.x, frame.y + line.origin.y);
      // The lines above add up to a y of their own: the same place, to the last few bits.
      if (at.y() + line.height() > 0 && at.y() < list().viewport()->height())
        result.emplace(line.range.location, QPointF(std::round(at.x() * 1024) / 1024,
                                                    std::round(at.y() * 1024) / 1024));
    }
    return result;
  }

  runtime::ManualMainQueue main_;
  std::optional<Live::Sender> sender_;  // keeps the live stream open
  std::unique_ptr<ChatHostView> host_;
};

TEST_P(ChatHostHeldPromptTest, FirstFrameLaysOutTheBubblesBottomAndTheRestMovesNothing) {
  const auto shape = shapes()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(shape.name);
  open(shape.prompt);
  ASSERT_TRUE(main_.runUntil([&] { return host_->controller().latestFrameGeneration() >= 1; }));
  ASSERT_NE(bubbleRow(), nullptr);
  const auto firstLines = bubble().textLayout.lines().size();
  ASSERT_NE(bubbleView(), nullptr);
  const auto shownLines = linesOnScreen();
  ASSERT_GE(shownLines.size(), 3u);
  const auto answer = list().rows()[list().rows().size() - 2]->id;
  const auto answerRect = *list().rowRect(answer);
  const auto bubbleBottom = list().rowRect(bubbleRow()->id)->bottom();
  shoot(std::string("held-prompt-first-frame-") + std::to_string(GetParam()) + ".png");

  // A drag over the two lowest lines that show, before the rest is laid out.
  auto* view = bubbleView();
  const auto last = std::prev(shownLines.end());
  const auto from = std::prev(last)->second + QPointF(2, 6);
  const auto to = last->second + QPointF(60, 6);
  QTest::mousePress(list().viewport(), Qt::LeftButton, {}, from.toPoint());
  QTest::mouseMove(list().viewport(), to.toPoint());
  QTest::mouseRelease(list().viewport(), Qt::LeftButton, {}, to.toPoint());
  const auto selected = view->selectedText();
  ASSERT_TRUE(selected && selected->size() > 10);
  shoot(std::string("held-prompt-selected-") + std::to_string(GetParam()) + ".png");

  // The rest of the bubble lands in later frames: the rows below and the lines that show stay.
  uint64_t seen = host_->controller().latestFrameGeneration();
  ASSERT_TRUE(main_.runUntil([&] {
    if (host_->controller().latestFrameGeneration() != seen) {
      seen = host_->controller().latestFrameGeneration();
      EXPECT_EQ(*list().rowRect(answer), answerRect) << "frame " << seen;
      EXPECT_EQ(list().rowRect(bubbleRow()->id)->bottom(), bubbleBottom) << "frame " << seen;
      EXPECT_EQ(linesOnScreen(), shownLines) << "frame " << seen << " moved the bubble's text";
    }
    return bubble().textLayout.shownFrom() == 0 && !host_->controller().hasRowsAbove();
  }));
  const auto wholeLines = bubble().textLayout.lines().size();
  EXPECT_LT(firstLines * 4, wholeLines)
      << "the first frame laid out " << firstLines << " of the bubble's " << wholeLines << " lines";
  EXPECT_EQ(bubbleView()->selectedText(), selected) << "the selection holds the same text";

  // A screen up, then up to the bubble's top: every line of it is laid out.
  list().scrollClip(list().clipMinY() + kHeight);
  shoot(std::string("held-prompt-scrolled-") + std::to_string(GetParam()) + ".png");
  list().scrollClip(list().contentHeight());
  EXPECT_EQ(bubble().textLayout.lines().front().range.location, 0);
  shoot(std::string("held-prompt-top-") + std::to_string(GetParam()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ChatHostHeldPromptTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace held_prompt
}  // namespace brivel::chat
