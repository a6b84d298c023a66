#include "chat/view/tool_item_view.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <thread>

#include "chat/cards/tool_card_metrics.hpp"
#include "chat/cards/tool_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/chat_list_view.hpp"
#include "chat/view/tool_card_fixtures.hpp"

namespace brivel::chat {
namespace {

constexpr int kCardWidth = 640;

struct WithCardApplication {
  WithCardApplication() { testing::ensureApplication<QApplication>(); }
};

class ToolItemViewTest : private WithCardApplication, public ::testing::Test {
 protected:
  // Measures `activity` at the content column of a view `width` wide, as the engine does, and
  // binds it.
  ChatRowSnapshotPtr bind(const ChatToolActivity& activity, bool isExpanded = true,
                          int width = kCardWidth) {
    auto measured = ToolRowLayout::measure(activity, isExpanded,
                                           ChatTheme::Layout::columnWidth(width), cache_);
    auto row = std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
        ChatRowID("tool-" + activity.id.raw()), std::move(measured.content), measured.height, {}});
    view_.resize(width, static_cast<int>(std::ceil(row->heightValue)));
    view_.bind(row);
    view_.show();
    return row;
  }

  // Clicks at `point` and answers what the view raised.
  std::optional<ChatRowAction> click(QPointF point) {
    std::optional<ChatRowAction> raised;
    view_.onAction = [&](const ChatRowAction& action) { raised = action; };
    QTest::mouseClick(&view_, Qt::LeftButton, {}, point.toPoint());
    view_.onAction = nullptr;
    return raised;
  }

  TextLayoutCache cache_;
  ToolItemView view_;
};

TEST_F(ToolItemViewTest, ClicksExpandOpenAndCollapse) {
  const auto activity = testing::bashCall("long", 60);
  bind(activity);
  const auto& card = *view_.content();
  ASSERT_TRUE(card.isBodyTruncated);
  ASSERT_FALSE(view_.fullOutputRect().isEmpty());

  const auto toggle = ChatRowAction{ChatRowAction::ToggleToolExpansion{activity.id}};
  EXPECT_EQ(click({view_.headerHitRect().center()}), toggle);
  // The whole band across the column toggles, also where no header text is drawn.
  EXPECT_EQ(click({view_.headerHitRect().right() - 2, 10}), toggle);
  EXPECT_EQ(click(view_.collapseRect().center()), toggle);
  const auto opened = click(view_.fullOutputRect().center());
  ASSERT_TRUE(opened);
  const auto* open = std::get_if<ChatRowAction::OpenArtifact>(&opened->value);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->artifact, *card.artifact);
  EXPECT_EQ(open->artifact.content, activity.result->substr(0, activity.result->size() - 1));

  // A link's click area reaches 4 points to the side and 3 above; a point further, nothing.
  const auto link = view_.fullOutputRect();
  EXPECT_TRUE(click({link.left() - 4, link.center().y()}));
  EXPECT_TRUE(click({link.center().x(), link.top() - 3}));
  EXPECT_EQ(view_.hit({link.left() - 5, link.center().y()}), std::nullopt);
  EXPECT_EQ(view_.hit({link.center().x(), link.top() - 4}), std::nullopt);
  // The body asks for nothing.
  EXPECT_EQ(click(view_.bodyRect().center()), std::nullopt);
}

TEST_F(ToolItemViewTest, CopiesTheWholeOutputFromItsMenu) {
  const auto activity = testing::bashCall("copy", 60);
  const auto row = bind(activity);
  std::optional<ChatRowAction> raised;
  view_.onAction = [&](const ChatRowAction& action) { raised = action; };
  auto menu = view_.makeContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text(), "Copy Output");
  menu->actions().front()->trigger();
  ASSERT_TRUE(raised);
  EXPECT_EQ(*raised, ChatRowAction{TextRowAction::copyText(std::string(row->id.raw()),
                                                           view_.content()->artifact->content.str())});

  // A collapsed card has nothing to copy.
  bind(activity, false);
  EXPECT_EQ(view_.makeContextMenu(), nullptr);
}

TEST_F(ToolItemViewTest, DrawsAsTallAsItWasMeasured) {
  const struct {
    const char* name;
    ChatToolActivity activity;
    bool isExpanded;
  } cases[] = {
      {"collapsed", testing::bashCall("a", 3), false},
      {"short output", testing::bashCall("b", 3), true},
      {"cut output", testing::bashCall("c", 200), true},
      {"diff", testing::editCall("d"), true},
      {"failure", testing::failedCall("e"), true},
      {"running", testing::runningCall("f"), true},
  };
  for (const auto& c : cases) {
    for (const int width : {240, kCardWidth, 1200}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      const auto row = bind(c.activity, c.isExpanded, width);
      EXPECT_EQ(view_.drawnHeight(), row->heightValue);
      // Every part lies within the card.
      for (const auto& rect : {view_.bodyRect(), view_.fullOutputRect(), view_.collapseRect()}) {
        EXPECT_LE(rect.bottom(), row->heightValue);
      }
    }
  }
}

TEST_F(ToolItemViewTest, PlacesTheRailBesideATextBodyAndNoneBesideADiff) {
  bind(testing::bashCall("rail", 5));
  const auto left = ChatTheme::Layout::columnLeft(kCardWidth);
  EXPECT_EQ(view_.bodyRect().left(), left + ToolCardMetrics::bodyIndent);
  EXPECT_EQ(view_.railRect().left(), left);
  EXPECT_EQ(view_.railRect().width(), 1);
  EXPECT_TRUE(view_.content()->showsBodyRail);

  bind(testing::editCall("diff"));
  ASSERT_TRUE(view_.content()->body->editDiffIf());
  EXPECT_EQ(view_.bodyRect().left(), left);
  EXPECT_TRUE(view_.railRect().isEmpty());
}

// Cards on screen get pooled views as tall as their rows, and their clicks reach the host with
// the row's id.
TEST_F(ToolItemViewTest, TheListShowsCardsAndPassesTheirActions) {
  ChatListView list(6);
  list.resize(kCardWidth, 500);
  list.show();
  const double width = ChatTheme::Layout::columnWidth(list.viewport()->width());
  std::vector<ChatRowSnapshotPtr> rows;
  for (const auto& activity : {testing::bashCall("one", 40), testing::editCall("two")}) {
    auto measured = ToolRowLayout::measure(activity, true, width, cache_);
    rows.push_back(std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
        ChatRowID("tool-" + activity.id.raw()), std::move(measured.content), measured.height, {}}));
  }
  ChatViewUpdate update;
  update.table = ChatTableUpdate{ChatTableUpdate::Full{rows}};
  update.viewport = ChatViewportUpdate{ChatScrollState::bottom(false)};
  update.spacing = 6;
  list.apply(update);

  auto views = list.viewport()->findChildren<ToolItemView*>();
  views.removeIf([](const ToolItemView* view) { return view->isHidden(); });
  ASSERT_EQ(views.size(), 2);
  std::optional<std::pair<ChatRowID, ChatRowAction>> hit;
  list.onHit = [&](const ChatRowID& id, const ChatRowAction& action) { hit = {id, action}; };
  for (auto* view : views) {
    const auto& row = view->content()->activityID.raw() == "one" ? rows[0] : rows[1];
    EXPECT_EQ(view->height(), std::ceil(row->heightValue));
    EXPECT_EQ(view->drawnHeight(), row->heightValue);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->headerHitRect().center().toPoint());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, row->id);
    EXPECT_EQ(hit->second,
              ChatRowAction{ChatRowAction::ToggleToolExpansion{view->content()->activityID}});
    hit.reset();
  }

  // A click on the body of a card that starts above the viewport asks for nothing, though it
  // lands where the header band of a card at the top would be.
  auto* first = views[0]->content()->activityID.raw() == "one" ? views[0] : views[1];
  ASSERT_LT(first->y(), 0);
  const QPoint onBody(static_cast<int>(first->bodyRect().center().x()),
                      -first->y() + 8);
  ASSERT_TRUE(first->bodyRect().contains(onBody));
  QTest::mouseClick(first, Qt::LeftButton, {}, onBody);
  EXPECT_FALSE(hit);
}

// The most saturated pixel of `rect` in `image`: the colour text was drawn in.
QColor strongestInk(const QImage& image, const QRect& rect) {
  QColor strongest(Qt::white);
  int best = -1;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor color = image.pixelColor(x, y);
      const int ink = 255 * 3 - color.red() - color.green() - color.blue();
      if (ink > best) {
        best = ink;
        strongest = color;
      }
    }
  }
  return strongest;
}

// A diff line longer than the card, a minified file's, ends at the edge of the card's body:
// over a parent of one colour, nothing is painted in the margin right of it.
TEST_F(ToolItemViewTest, ALongDiffLineEndsAtTheCardsEdge) {
  auto activity = testing::editCall("long");
  activity.result = "-1 " + std::string(1'000'000, 'x') + "\n+1 " + std::string(1'000'000, 'y');
  auto measured = ToolRowLayout::measure(activity, true, ChatTheme::Layout::columnWidth(kCardWidth),
                                         cache_);
  ASSERT_TRUE(measured.content.body && measured.content.body->editDiffIf());
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, Qt::white);
  parent.setPalette(palette);
  parent.setAutoFillBackground(true);
  const int height = static_cast<int>(std::ceil(measured.height));
  parent.resize(kCardWidth, height);
  auto* card = new ToolItemView(&parent);
  card->setGeometry(0, 0, kCardWidth, height);
  card->bind(std::make_shared<const ChatRowSnapshot>(
      ChatRowSnapshot{ChatRowID("tool-long"), std::move(measured.content), measured.height, {}}));
  parent.show();
  const auto image = parent.grab().toImage();
  const auto body = card->bodyRect();
  const int edge = static_cast<int>(std::ceil(body.right()));
  ASSERT_LT(edge, kCardWidth - 8);
  int painted = 0;
  for (int y = static_cast<int>(body.top()); y < static_cast<int>(body.bottom()); ++y) {
    for (int x = edge; x < kCardWidth; ++x) painted += image.pixelColor(x, y) != QColor(Qt::white);
  }
  EXPECT_EQ(painted, 0);
  // The line itself runs up to that edge.
  EXPECT_LT(strongestInk(image, QRect(edge - 12, static_cast<int>(body.top()), 10,
                                      static_cast<int>(body.height())))
                .value(),
            200);
}

// Cards are measured on a worker that has exited by the time the GUI thread draws them: only
// plain data crosses. A failed call's header is drawn in the error colour, others' are grey.
TEST(ToolItemViewThreads, CardsMeasuredOnAnExitedWorkerDrawOnTheGuiThread) {
  testing::ensureApplication<QApplication>();
  std::vector<ToolRowLayout::Measure> cards;
  std::jthread([&] {
    TextLayoutCache cache;
    const auto width = ChatTheme::Layout::columnWidth(kCardWidth);
    // Short bodies: Qt fills a tall translucent rail on its own pool threads, which the
    // uninstrumented library synchronises out of ThreadSanitizer's sight.
    for (const auto& activity : {testing::failedCall("f"), testing::editCall("e"),
                                 testing::bashCall("b", 5)}) {
      cards.push_back(ToolRowLayout::measure(activity, true, width, cache));
    }
  }).join();
  for (std::size_t index = 0; index < cards.size(); ++index) {
    SCOPED_TRACE(index);
    ToolItemView view;
    view.setPalette(QPalette(Qt::white));
    view.resize(kCardWidth, static_cast<int>(std::ceil(cards[index].height)));
    view.bind(std::make_shared<const ChatRowSnapshot>(
        ChatRowSnapshot{ChatRowID("tool"), cards[index].content, cards[index].height, {}}));
    const auto image = view.grab().toImage();
    const auto& verb = cards[index].content.headerVerbLayout.size();
    const auto ink = strongestInk(
        image, QRect(20, 0, static_cast<int>(verb.width),
                     static_cast<int>(ToolCardMetrics::headerHeight)));
    if (index == 0) {
      EXPECT_GT(ink.red(), ink.green() + 60);
    } else {
      EXPECT_LT(std::abs(ink.red() - ink.green()), 20);
      EXPECT_LT(ink.red(), 200);
    }
    const auto body = view.bodyRect().toRect();
    EXPECT_LT(strongestInk(image, body).value(), 200);
  }
}

// Writes PNGs of cards to look at when BRIVEL_CARD_SHOTS names a folder; skipped otherwise.
TEST_F(ToolItemViewTest, WritesCardsInLightAndDark) {
  const char* folder = std::getenv("BRIVEL_CARD_SHOTS");
  if (!folder) GTEST_SKIP() << "set BRIVEL_CARD_SHOTS to a folder to write the screens";
  QDir().mkpath(folder);
  const struct {
    ChatToolActivity activity;
    bool isExpanded;
  } cards[] = {{testing::bashCall("bash", 40), true},  {testing::editCall("edit"), true},
               {testing::editCallOfLongLines("long lines"), true},
               {testing::failedCall("failed"), true},  {testing::runningCall("running"), true},
               {testing::editCall("collapsed"), false},
               {testing::writeCall("seq", "numbers.txt", testing::seqOutput(30'000)), true},
               {testing::writeCall("patch", "fix.diff",
                                   "--- a/f.c\n+++ b/f.c\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n"),
                true},
               // Soft hyphens end rows and split words in them; none of them shows.
               {testing::writeCall("soft hyphens", "hyphens.txt",
                                   "short text\u00AD\nco\u00ADop\u00AD\n"
                                   "\u05E9\u05DC\u05D5\u05DD\u00AD\n"
                                   "\u0628\u062A\u00AD\u062B\u00AD\n"
                                   "hy\u00ADphen\u00ADat\u00ADed\n"),
                true},
               {[] {
                  // The same in a diff's rows, beside right-to-left text and a line longer
                  // than the card.
                  auto call = testing::editCall("diff soft hyphens");
                  std::string longLine;
                  while (longLine.size() < 2'000) longLine += "int total = compute(first);\u00AD ";
                  call.result =
                      " 1 short text\u00AD\n-2 co\u00ADop\u00AD\n"
                      "+2 \u05E9\u05DC\u05D5\u05DD\u00AD\n"
                      "+3 \u0628\u062A\u00AD\u062B\u00AD\n"
                      "-4 \u05E9\u05DC\u05D5\u05DD " +
                      longLine + "\u00AD\n+4 hy\u00ADphen\u00ADat\u00ADed\u00AD\n";
                  return call;
                }(),
                true},
               {[] {
                  // An unknown tool of 165 characters: its name is shortened on the one line.
                  auto call = testing::runningCall("long-name");
                  call.name.clear();
                  while (call.name.size() < 165) call.name += "mcp_server_tool_";
                  call.name.resize(165);
                  return call;
                }(),
                false}};
  for (const bool dark : {false, true}) {
    QWidget sheet;
    QPalette palette = sheet.palette();
    const QColor window = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    palette.setColor(QPalette::Window, window);
    sheet.setPalette(palette);
    sheet.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);
    for (const auto& card : cards) {
      auto measured = ToolRowLayout::measure(card.activity, card.isExpanded,
                                             ChatTheme::Layout::columnWidth(kCardWidth), cache_);
      auto* view = new ToolItemView(&sheet);
      view->setFixedSize(kCardWidth, static_cast<int>(std::ceil(measured.height)));
      view->bind(std::make_shared<const ChatRowSnapshot>(
          ChatRowSnapshot{ChatRowID("tool"), std::move(measured.content), measured.height, {}}));
      layout->addWidget(view);
    }
    sheet.show();
    QCoreApplication::processEvents();
    sheet.grab().save(QString(folder) + (dark ? "/cards-dark.png" : "/cards-light.png"));
  }
}

}  // namespace
}  // namespace brivel::chat
