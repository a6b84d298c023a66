/*
 * Renders a list of mixed chat rows into PNG files for a person to look at, once with a light
 * palette and once with a dark one. mixedRows builds row plans, measures them at the width it is
 * given and returns snapshots; the test applies those to a ChatListView, then grabs the list at
 * the bottom, the list scrolled up, and the scroll button in three states. Order matters: the view
 * is sized and shown before its viewport width is read, and the button's fade must end before it
 * is grabbed. No pixels are compared; the checks cover the button appearing and the images being
 * saved.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <cstdlib>

#include "../text/qt_application.hpp"
#include "chat/rows/chat_row.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/view/chat_list_view.hpp"
#include "chat/view/scroll_to_bottom_button.hpp"
#include "chat/view/tool_card_fixtures.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

constexpr double kScreenSpacing = 6;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 520;
constexpr int64_t kScreensDayMs = 86'400'000;

// Rows of every kind the list shows so far, measured by the transcript's own measurer.
std::vector<ChatRowSnapshotPtr> mixedRows(double width) {
  constexpr int64_t now = 1'765'000'000'000;
  ChatRowMeasurer measurer(ChatCalendar::local(), [] { return now; });
  std::vector<RowPlan> plans;
  plans.push_back(RowPlan::HistoryHole{HistoryHoleEdge::top});
  for (int day = 0; day < 3; ++day) {
    const auto n = std::to_string(day);
    // The dividers run from oldest to newest: day 0 gives now minus two days, day 1 now minus one,
    // day 2 now itself. The message rows under them all carry now.
    plans.push_back(RowPlan::DayDivider{now - (2 - day) * kScreensDayMs});
    plans.push_back(RowPlan::Text{MessageID("u" + n), ChatContentID("c"), ChatRole::user,
                                  "Could you look at the failing build in **src/net** and fix it?",
                                  now, false});
    plans.push_back(RowPlan::Text{
        MessageID("a" + n), ChatContentID("c"), ChatRole::assistant,
        "The build fails because `HttpClient` lost its default timeout.\n\n"
        "1. Restore the timeout\n2. Add a test\n\n```cpp\nclient.setTimeout(30s);\n```\n\n"
        "After that the build passes again, as an autolink https://example.net/auto. shows.",
        now, false});
    // Cards of every state: a finished edit open on its diff, a failed read, a running command.
    const ChatToolActivity tool = day == 0   ? testing::editCall("t" + n)
                                  : day == 1 ? testing::failedCall("t" + n)
                                             : testing::runningCall("t" + n);
    plans.push_back(RowPlan::ToolCard{MessageID("a" + n), tool, day != 1});
    if (day == 1) {
      plans.push_back(RowPlan::BranchControl{ChatBranchFork{
          MessageID("u1"), BranchID("b2"), {BranchID("b1"), BranchID("b2"), BranchID("b3")}}});
      plans.push_back(RowPlan::Status{MessageID("a" + n), ChatContentID("s"),
                                      ChatTerminalStatus::interrupted, "Interrupted", now});
    }
  }
  plans.push_back(RowPlan::Status{MessageID("a9"), ChatContentID("s"), ChatTerminalStatus::failed,
                                  "The request failed: connection reset", now});
  plans.push_back(RowPlan::BottomTail{});
  // Rows are measured at the content column's width, as the render engine does.
  const auto column = ChatTheme::Layout::columnWidth(width);
  std::vector<ChatRowSnapshotPtr> rows;
  // Moving the plan is fine because plans is not read again. The ChatRow is a temporary, so only
  // its shared snapshot outlives the statement.
  for (auto& plan : plans) rows.push_back(ChatRow(std::move(plan), column, measurer).snapshot());
  return rows;
}

// Writes PNGs of the list to look at when BRIVEL_LIST_SHOTS names a folder; skipped otherwise.
TEST(ChatListViewScreens, WritesMixedRowsInLightAndDark) {
  const char* folder = std::getenv("BRIVEL_LIST_SHOTS");
  if (!folder) GTEST_SKIP() << "set BRIVEL_LIST_SHOTS to a folder to write the screens";
  // Qt needs an application object before the first widget is made. The skip comes earlier, so an
  // ordinary run does not get this far.
  testing::ensureApplication<QApplication>();
  QDir().mkpath(folder);
  for (const bool dark : {false, true}) {
    ChatListView view(kScreenSpacing);
    QPalette palette = view.palette();
    const QColor window = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    view.setPalette(palette);
    view.resize(kScreenWidth, kScreenHeight);
    view.show();
    ChatViewUpdate update;
    update.table = ChatTableUpdate{ChatTableUpdate::Full{mixedRows(view.viewport()->width())}};
    update.viewport = ChatViewportUpdate{ChatScrollState::bottom(false)};
    update.spacing = kScreenSpacing;
    view.apply(update);
    // The scroll bar that the content brought narrows the viewport: measure again, as the host
    // does.
    update.table = ChatTableUpdate{ChatTableUpdate::Full{mixedRows(view.viewport()->width())}};
    view.apply(update);
    const std::string name = std::string(folder) + (dark ? "/dark" : "/light");
    ASSERT_TRUE(view.grab().save(QString::fromStdString(name + "-bottom.png")));
    view.scrollClip(420);
    ASSERT_TRUE(view.isScrollToBottomButtonVisible());
    // The button fades in, so a grab taken before full opacity would show it half transparent.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.scrollToBottomButton()->opacity() == 1.0; }, test_support::kAnswerBoundMs));
    ASSERT_TRUE(view.grab().save(QString::fromStdString(name + "-scrolled.png")));
    // The button close up, at rest, under the pointer and pressed.
    auto* button = view.scrollToBottomButton();
    // Sixteen points of surroundings on each side make a 68-point square of the 36-point button;
    // scaled by four it is saved as 272 by 272.
    const auto around = button->geometry().adjusted(-16, -16, 16, 16);
    // An ASSERT inside a lambda returns from the lambda only: a shot that cannot be saved fails
    // the test, yet the shots after it are still attempted.
    const auto shoot = [&](const std::string& state) {
      const auto shot = view.viewport()->grab(around).scaled(around.size() * 4);
      ASSERT_TRUE(shot.save(QString::fromStdString(name + "-button-" + state + ".png")));
    };
    shoot("rest");
    // Sent by hand, since no real pointer moves here. No leave event follows, so the pressed shot
    // shows hover and press together.
    QEnterEvent enter(QPointF(18, 18), QPointF(18, 18), button->mapToGlobal(QPointF(18, 18)));
    QApplication::sendEvent(button, &enter);
    shoot("hover");
    button->setDown(true);
    shoot("pressed");
    button->setDown(false);
  }
}

}  // namespace
}  // namespace brivel::chat
