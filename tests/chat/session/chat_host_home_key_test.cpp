// The Home key as a reader presses it in a long transcript, on the real host, engine and list
// view offscreen: the first rows of the history come on screen, read from the start with a hole
// before the newest ones, and reading down fills the hole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "paged_source.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using timeline_testing::entry;
using timeline_testing::prompted;
using timeline_testing::textCompleted;
using Live = platform::Channel<agent::AgentEventStreamItem>;

constexpr int kHomeTurns = 400;

std::vector<agent::AgentEventEntry> questionsAndReplies() {
  std::vector<agent::AgentEventEntry> entries;
  for (int turn = 0; turn < kHomeTurns; ++turn) {
    const auto t = "t" + std::to_string(turn);
    entries.push_back(entry("p" + std::to_string(turn), prompted(t, {"Question " + t})));
    entries.push_back(entry("r" + std::to_string(turn),
                            textCompleted(t, "c", "b",
                                          "Reply " + std::to_string(turn) +
                                              ": a few words of answer, enough for a line or two "
                                              "at the window's width.")));
    entries.push_back(entry("e" + std::to_string(turn), timeline_testing::turnEnded(t)));
  }
  return entries;
}

class ChatHostHomeKeyTest : public ::testing::Test {
 protected:
  ChatHostHomeKeyTest() { testing::ensureApplication<QApplication>(); }

  // `beforeFirstFrame` sees the list before anything is shown in it.
  void open(std::vector<agent::AgentEventEntry> history = questionsAndReplies(),
            ChatSessionController::Options options = {},
            const std::function<void(ChatListView&)>& beforeFirstFrame = {}) {
    auto [sender, receiver] = Live::make();
    sender_ = sender;
    host_ = std::make_unique<ChatHostView>(
        testing::pagedSource(std::move(history),
                             std::make_shared<Live::Receiver>(std::move(receiver))),
        main_.executor(), options);
    if (beforeFirstFrame) beforeFirstFrame(list());
    host_->resize(520, 420);
    host_->show();
    ASSERT_TRUE(main_.runUntil([&] { return !shownTexts().empty(); })) << "the newest page";
  }

  ChatListView& list() { return host_->controller().listView(); }

  // The text rows on screen, top first, as far as they are laid out.
  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    const auto visible = list().visibleRowIDs();
    for (const auto& row : list().rows()) {
      const auto* text = row->content.getIf<TextContent>();
      if (text && std::find(visible.begin(), visible.end(), row->id) != visible.end()) {
        texts.push_back(text->plainText);
      }
    }
    return texts;
  }

  runtime::ManualMainQueue main_;
  std::optional<Live::Sender> sender_;  // keeps the live stream open
  std::unique_ptr<ChatHostView> host_;
};

TEST_F(ChatHostHomeKeyTest, HomeBringsTheFirstRowsOnScreenAndEndTheNewest) {
  for (const auto modifiers :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    SCOPED_TRACE(modifiers == Qt::NoModifier ? "Home" : "Ctrl+Home");
    open();
    EXPECT_EQ(shownTexts().back().substr(0, 10), "Reply 399:");
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Home, modifiers);
    const bool showsTop = main_.runUntil([&] {
      const auto texts = shownTexts();
      return !texts.empty() && texts.front() == "Question t0";
    });
    ASSERT_TRUE(showsTop) << "the first question never came on screen";
    const auto texts = shownTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1].substr(0, 8), "Reply 0:");
    EXPECT_FALSE(list().isFollowingBottom());
    EXPECT_TRUE(list().isScrollToBottomButtonVisible());
    if (modifiers == Qt::NoModifier) host_->grab().save("/tmp/brivel-home-key.png");
    // End lets go of the top.
    QTest::keyClick(&list(), Qt::Key_End, modifiers);
    EXPECT_FALSE(list().isPinnedToTop());
    EXPECT_TRUE(list().isFollowingBottom());
    EXPECT_TRUE(main_.runUntil([&] {
      const auto shown = shownTexts();
      return !shown.empty() && shown.back().starts_with("Reply 399:");
    })) << "the newest reply did not come back on screen";
    host_.reset();
    main_.drain();
  }
}

TEST_F(ChatHostHomeKeyTest, HomeReadsFromTheStartAndScrollingDownFillsTheHoleInOrder) {
  open();
  list().setFocus();
  QTest::keyClick(&list(), Qt::Key_Home);
  ASSERT_TRUE(main_.runUntil([&] {
    const auto texts = shownTexts();
    return !texts.empty() && texts.front() == "Question t0";
  })) << "the first question never came on screen";
  // Only the pages at both ends are loaded, with the hole between them.
  const auto hasHole = [&] { return list().rowRect(ChatRowID("hole-top")).has_value(); };
  const auto messageRows = [&] {
    return std::count_if(list().rows().begin(), list().rows().end(),
                         [](const auto& row) { return row->id.raw().starts_with("msg-"); });
  };
  EXPECT_TRUE(hasHole());
  EXPECT_LT(messageRows(), 2 * kHomeTurns);
  host_->grab().save("/tmp/brivel-home-key-hole.png");

  // Reading down, the pages after the start come in below until the hole closes. The reader
  // goes no further than the hole's top: a page read slowly would otherwise let the scroll run
  // on past the hole to the newest rows, out of its reach.
  while (hasHole()) {
    const auto before = messageRows();
    const auto holeTop = list().rowRect(ChatRowID("hole-top"))->top();
    const double height = list().viewport()->height();
    if (holeTop > height / 2) {
      list().scrollClip(list().clipMinY() - std::min(holeTop - height / 2, 400.0));
      main_.drain();
      continue;
    }
    ASSERT_TRUE(main_.runUntil([&] { return !hasHole() || messageRows() != before; }))
        << "no page came in with the hole on screen";
  }
  std::vector<std::string> texts;
  for (const auto& row : list().rows()) {
    if (const auto* text = row->content.getIf<TextContent>()) texts.push_back(text->plainText);
  }
  // Rows far from the screen hold no layout: every question that shows is in its place.
  std::vector<std::string> questions;
  for (const auto& text : texts) {
    if (text.starts_with("Question ")) questions.push_back(text);
  }
  EXPECT_TRUE(std::is_sorted(questions.begin(), questions.end(),
                             [](const std::string& left, const std::string& right) {
                               return std::stoi(left.substr(10)) < std::stoi(right.substr(10));
                             }));
  EXPECT_EQ(std::adjacent_find(questions.begin(), questions.end()), questions.end());
  EXPECT_EQ(messageRows(), 2 * kHomeTurns);
}

TEST_F(ChatHostHomeKeyTest, AHistoryOfExactlyOnePageIsWholeBeforeTheReaderScrollsUp) {
  // As many entries as the first page takes: the page before it, read ahead, is empty.
  auto history = questionsAndReplies();
  history.resize(48);
  // The reader stays at the newest rows: the list asks for nothing earlier until Home.
  std::function<void()> asksForEarlier;
  open(std::move(history), {.initialDurableCount = 48}, [&](ChatListView& list) {
    asksForEarlier = std::move(list.onNeedEarlier);
    list.onNeedEarlier = nullptr;
  });
  // The start is reached, and the engine hears it at once: the earlier marker goes.
  const auto hasHole = [&] { return list().rowRect(ChatRowID("hole-top")).has_value(); };
  // The marker is the top row, which a first fill lays out last.
  ASSERT_TRUE(main_.runUntil([&] {
    return !host_->controller().hasEarlier() && !host_->controller().hasRowsAbove() && !hasHole();
  })) << "the start of a history of one page was kept back";

  // Home then shows the rows already there: nothing is read again from the start.
  list().onNeedEarlier = asksForEarlier;
  list().setFocus();
  QTest::keyClick(&list(), Qt::Key_Home);
  ASSERT_TRUE(main_.runUntil([&] {
    const auto texts = shownTexts();
    return !texts.empty() && texts.front() == "Question t0";
  })) << "the first question never came on screen";
  main_.drain();
  const auto messageRows = std::count_if(list().rows().begin(), list().rows().end(), [](const auto& row) {
    return row->id.raw().starts_with("msg-");
  });
  EXPECT_EQ(messageRows, 2 * 16);
  EXPECT_FALSE(hasHole());
}

}  // namespace
}  // namespace brivel::chat
