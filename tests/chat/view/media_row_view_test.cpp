/*
 * Exercises media rows of the chat list at two levels. The first fixture measures a media part at
 * a fixed width and checks the resulting content directly: its status and action wording, its
 * frames, and the action a point yields. The second puts such rows into a shown list view, sends
 * it mouse events and scroll moves, and records what its two callbacks report. The measuring
 * helpers, text cache and display store come from the first fixture, so both levels work on
 * content produced by the same path. Two further tests write pictures for viewing by eye and are
 * skipped unless an environment variable names a folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPalette>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../media/media_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/media/chat_media_display_store.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/chat_list_view.hpp"
#include "chat/view/media_row_painter.hpp"
#include "support/hostile_payloads.hpp"

namespace brivel::chat {
namespace {

// Given to the view's constructor and repeated in each update, so that an update does not change
// the gap between rows.
constexpr double kMediaSpacing = 6;
// Rows are measured at this width and the view is resized to it, so geometry computed in a test
// lines up with what the view shows.
constexpr double kRowWidth = 600;

// Held as the first base of the fixture, because bases are constructed before members: the
// QApplication must exist before a derived fixture creates its widget, and Qt aborts when a widget
// is made without one.
struct WithMediaApplication {
  WithMediaApplication() { testing::ensureApplication<QApplication>(); }
};

class MediaRowViewTest : private WithMediaApplication, public ::testing::Test {
 protected:
  // Works in two steps: the display size is settled first, then the asset is requested for that
  // size and handed to the layout. Only the content is kept; tests that call this choose the row
  // height themselves.
  MediaContent measure(const ChatMedia& media, const std::string& part = "p",
                       double width = kRowWidth) {
    const auto box = MediaRowLayout::measuredDisplaySize(media, std::nullopt, width);
    return MediaRowLayout::measure(media_testing::target("m", part), media,
                                   displayStore_.asset(media, box), width, cache_)
        .content;
  }
  // Measures as measure() does but keeps the height too, and wraps both in a snapshot the list can
  // hold. The row is named "media-" plus the part, while its target is message "m" with the bare
  // part, so part "b" gives row "media-b". Parts used in one list need distinct names.
  ChatRowSnapshotPtr row(const std::string& part, const ChatMedia& media,
                         double width = kRowWidth) {
    const auto box = MediaRowLayout::measuredDisplaySize(media, std::nullopt, width);
    auto measured = MediaRowLayout::measure(media_testing::target("m", part), media,
                                            displayStore_.asset(media, box), width, cache_);
    return std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
        ChatRowID("media-" + part), std::move(measured.content), measured.height, {}});
  }

  TextLayoutCache cache_;
  ChatMediaDisplayStore displayStore_;
};

// Leaves the kind at its default, which the tests below rely on to read as an image.
ChatMedia inState(ChatMediaState state) { return {.state = std::move(state)}; }

// Encodes a real image of the given pixel size, so the bytes can be decoded and the row shows a
// picture instead of a status.
ChatMedia photo(int width, int height, std::optional<std::string> caption = std::nullopt) {
  return {.state = ChatMediaState::available(
              ChatMediaResource::bytes(media_testing::encodedImage(width, height), "image/png")),
          .caption = std::move(caption)};
}

// An empty message is allowed and makes the row fall back to its general failure wording.
ChatMedia failed(std::string message) {
  return inState(ChatMediaState::failed(std::move(message),
                                        ChatMediaResource::url("https://example.com/a.png")));
}

// Covers the wording and the edges of the percentage. Progress is rounded to the nearest whole
// number with halves going up, so 0.425 gives 43% and 0.005 gives 1%. Values outside 0 to 1 are
// clamped, so 1.7 reads 100% and -1 reads 0%, and NaN also reads 0% instead of reaching the text.
TEST_F(MediaRowViewTest, StatusTextFollowsTheState) {
  const auto url = "https://example.com/a.png";
  // Labelled as a PNG but not decodable, so a state that claims to have its bytes still ends
  // without a preview.
  const auto bytes = ChatMediaResource::bytes(media_testing::bytesOf("not an image"), "image/png");
  const struct {
    ChatMedia media;
    std::optional<std::string> expected;
  } cases[] = {
      {inState(ChatMediaState::remotePending(url)), "Waiting to load"},
      {inState(ChatMediaState::downloading(url, std::nullopt)), "Downloading"},
      {inState(ChatMediaState::downloading(url, 0.425)), "Downloading 43%"},
      {inState(ChatMediaState::downloading(url, 0.005)), "Downloading 1%"},
      {inState(ChatMediaState::downloading(url, 1.7)), "Downloading 100%"},
      {inState(ChatMediaState::downloading(url, -1)), "Downloading 0%"},
      {inState(ChatMediaState::downloading(url, std::numeric_limits<double>::quiet_NaN())),
       "Downloading 0%"},
      {inState(ChatMediaState::available(bytes)), "Preview unavailable"},
      {{.kind = ChatMediaKind::audio, .state = ChatMediaState::available(bytes)},
       "Preview unavailable"},
      {inState(ChatMediaState::ready(bytes)), "Preview unavailable"},
      {inState(ChatMediaState::decoding(bytes)), "Preparing preview"},
      {failed(""), "Preview failed"},
      {failed("HTTP 404"), "HTTP 404"},
      {photo(40, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the expected text in a failure message, since the cases share one assertion.
    SCOPED_TRACE(c.expected.value_or("(no status)"));
    EXPECT_EQ(MediaRowPainter::statusText(measure(c.media)), c.expected);
  }
}

TEST_F(MediaRowViewTest, GeometryClipsTheBoxAndPlacesTheCaptionAndRetryArea) {
  auto withCaption = measure({.state = ChatMediaState::downloading("https://a.example/b", 0.5),
                              .intrinsicSize = ChatMediaIntrinsicSize{300, 200},
                              .caption = "Sunset"});
  // Replaces the measured size, so that the figures below depend on the geometry alone: the
  // caption starts at 200 + 6 = 206 and the status is centred at 200 / 2 = 100.
  withCaption.displaySize = {300, 200};
  const double left = ChatTheme::Layout::columnLeft(kRowWidth);
  const auto geometry = MediaRowGeometry::of(withCaption, {kRowWidth, 400});
  EXPECT_EQ(geometry.displayFrame, QRectF(left, 0, 300, 200));
  EXPECT_DOUBLE_EQ(geometry.captionFrame.top(), 206);
  // A download under way offers no action, and its hit area must then be empty so that no click
  // can land on it.
  EXPECT_TRUE(geometry.actionHitRect.isEmpty());
  EXPECT_NEAR(geometry.statusFrame.center().y(), 100, 0.5);

  // Narrower than the column edge plus the box: clipped to what remains, never below 0 wide.
  EXPECT_DOUBLE_EQ(MediaRowGeometry::of(withCaption, {left + 100, 400}).displayFrame.width(), 100);
  EXPECT_DOUBLE_EQ(MediaRowGeometry::of(withCaption, {10, 400}).displayFrame.width(), 0);

  const auto broken = measure(failed(""));
  const auto failedGeometry = MediaRowGeometry::of(broken, {kRowWidth, 180});
  EXPECT_EQ(failedGeometry.status, QString("Preview failed"));
  EXPECT_DOUBLE_EQ(failedGeometry.actionFrame.top(), failedGeometry.statusFrame.bottom() + 7);
  const auto& retry = failedGeometry.actionFrame;
  // The clickable area is the label's frame grown by 8 points at the sides and 4 above and below.
  // Its left and top edges belong to it and its right and bottom edges do not: 8 points left of
  // the label still hits, 8 points right of it misses, and 7.9 hits.
  const struct {
    QPointF point;
    bool retries;
  } hits[] = {
      {retry.center(), true},
      {{retry.left() - 8, retry.center().y()}, true},
      {{retry.left() - 8.5, retry.center().y()}, false},
      {{retry.right() + 7.9, retry.center().y()}, true},
      {{retry.right() + 8, retry.center().y()}, false},
      {{retry.center().x(), retry.top() - 4}, true},
      {{retry.center().x(), retry.bottom() + 4}, false},
  };
  for (const auto& hit : hits) {
    SCOPED_TRACE(::testing::Message() << hit.point.x() << ", " << hit.point.y());
    const auto action = MediaRowPainter::hit(broken, {kRowWidth, 180}, hit.point);
    EXPECT_EQ(action.has_value(), hit.retries);
    // Compared only when present, because the misses in the table have no action to dereference.
    if (action) {
      EXPECT_EQ(*action,
                (ChatRowAction{ChatRowAction::RetryMedia{media_testing::target("m", "p")}}));
    }
  }
}

// The kind chooses the noun only while the part waits to be loaded. A failed part says "Retry",
// and a part that is downloading or already shown has no label.
TEST_F(MediaRowViewTest, ActionLabelFollowsTheState) {
  const auto url = "https://example.com/a.png";
  const struct {
    ChatMedia media;
    std::optional<std::string> expected;
  } cases[] = {
      {inState(ChatMediaState::remotePending(url)), "Load image"},
      {{.kind = ChatMediaKind::file, .state = ChatMediaState::remotePending(url)}, "Load file"},
      {{.kind = ChatMediaKind::audio, .state = ChatMediaState::remotePending(url)}, "Load audio"},
      {{.kind = ChatMediaKind::video, .state = ChatMediaState::remotePending(url)}, "Load video"},
      {failed("HTTP 404"), "Retry"},
      {inState(ChatMediaState::downloading(url, std::nullopt)), std::nullopt},
      {photo(40, 20), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.value_or("(no action)"));
    EXPECT_EQ(MediaRowPainter::actionText(measure(c.media)), c.expected);
  }
}

// A remote part is fetched only on a click on its "Load image" label, never on the box.
TEST_F(MediaRowViewTest, ImagesOpenAndRemotePartsLoadOnlyFromTheirLabel) {
  const auto shown = measure(photo(400, 300));
  // Stops here if the image was not decoded, since the open action checked next is about a picture
  // that is shown.
  ASSERT_TRUE(shown.displayAsset);
  const auto frame = MediaRowGeometry::of(shown, {kRowWidth, 360}).displayFrame;
  EXPECT_EQ(MediaRowPainter::hit(shown, {kRowWidth, 360}, frame.center()),
            (ChatRowAction{ChatRowAction::OpenMedia{shown.media}}));
  // The far corner lies outside the box, by the same rule as for the label: right and bottom edges
  // are excluded.
  EXPECT_FALSE(MediaRowPainter::hit(shown, {kRowWidth, 360}, frame.bottomRight()));

  const auto pending = measure(inState(ChatMediaState::remotePending("https://a.example/b")));
  const auto geometry = MediaRowGeometry::of(pending, {kRowWidth, 180});
  EXPECT_EQ(geometry.status, QString("Waiting to load"));
  EXPECT_EQ(geometry.action, QString("Load image"));
  EXPECT_DOUBLE_EQ(geometry.actionFrame.top(), geometry.statusFrame.bottom() + 7);
  // The box's own corner gives nothing while the part is pending.
  EXPECT_FALSE(MediaRowPainter::hit(pending, {kRowWidth, 180}, geometry.displayFrame.topLeft()));
  // The first load travels as the same RetryMedia action as a retry after a failure, so whoever
  // handles that action must accept a part that was never tried.
  EXPECT_EQ(MediaRowPainter::hit(pending, {kRowWidth, 180}, geometry.actionFrame.center()),
            (ChatRowAction{ChatRowAction::RetryMedia{pending.target}}));

  const auto loading =
      measure(inState(ChatMediaState::downloading("https://a.example/b", std::nullopt)));
  const auto loadingGeometry = MediaRowGeometry::of(loading, {kRowWidth, 180});
  EXPECT_FALSE(loadingGeometry.action);
  EXPECT_FALSE(
      MediaRowPainter::hit(loading, {kRowWidth, 180}, loadingGeometry.displayFrame.center()));
}

// Adds a live list view to the measuring helpers. The callbacks append to vectors, so a test can
// check how often the view reported as well as what it reported last.
class MediaListTest : public MediaRowViewTest {
 protected:
  MediaListTest() : view_(kMediaSpacing) {
    view_.resize(static_cast<int>(kRowWidth), 500);
    view_.show();
    view_.onHit = [this](const ChatRowID& id, const ChatRowAction& action) {
      hits_.emplace_back(id, action);
    };
    view_.onActiveMediaTargetsChange = [this](const std::unordered_set<ChatMediaTarget>& targets) {
      activeReports_.push_back(targets);
    };
  }
  // Replaces the whole table and asks for the bottom of the list, so the last row passed in is the
  // one in view afterwards. Tests that need a row far from the screen put it first.
  void apply(std::vector<ChatRowSnapshotPtr> rows) {
    ChatViewUpdate update;
    update.table = ChatTableUpdate{ChatTableUpdate::Full{std::move(rows)}};
    update.viewport = ChatViewportUpdate{ChatScrollState::bottom(false)};
    update.spacing = kMediaSpacing;
    view_.apply(update);
  }
  // Sends a press and then a release at the same point. The button state differs between them as
  // Qt defines it: the press counts the left button as held, the release no longer does.
  // sendEvent() delivers at once, so hits_ is up to date on return.
  void click(QPointF point) {
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, point, view_.viewport()->mapToGlobal(point), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
      QApplication::sendEvent(view_.viewport(), &event);
    }
  }

  // A move with no button held, which Qt treats as plain hovering and not as a drag.
  void hover(QPointF point) {
    QMouseEvent event(QEvent::MouseMove, point, view_.viewport()->mapToGlobal(point), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(view_.viewport(), &event);
  }

  ChatListView view_;
  std::vector<std::pair<ChatRowID, ChatRowAction>> hits_;
  std::vector<std::unordered_set<ChatMediaTarget>> activeReports_;
};

TEST_F(MediaListTest, ClicksOnMediaRowsBecomeTheirActions) {
  const auto broken = row("broken", failed("HTTP 404"));
  const auto shown = row("shown", photo(400, 300));
  apply({broken, shown});
  // rowRect() gives the row's place in the view, while the row geometry starts at the row's own
  // corner. Each point clicked is therefore the sum of the two.
  const auto brokenRect = *view_.rowRect(broken->id);
  const auto retry =
      MediaRowGeometry::of(*broken->content.getIf<MediaContent>(), brokenRect.size()).actionFrame;
  click(brokenRect.topLeft() + retry.center());
  const auto shownRect = *view_.rowRect(shown->id);
  click(shownRect.topLeft() +
        MediaRowGeometry::of(*shown->content.getIf<MediaContent>(), shownRect.size())
            .displayFrame.center());
  click(brokenRect.topLeft() + QPointF(2, 2));  // left of the column: nothing
  // The pointing hand shows over the retry label only.
  hover(brokenRect.topLeft() + retry.center());
  EXPECT_EQ(view_.viewport()->cursor().shape(), Qt::PointingHandCursor);
  hover(brokenRect.topLeft() + QPointF(2, 2));
  EXPECT_EQ(view_.viewport()->cursor().shape(), Qt::ArrowCursor);
  // Three clicks and two hovers were sent, so a count of two shows that neither the margin click
  // nor the hovering produced an action.
  ASSERT_EQ(hits_.size(), 2u);
  EXPECT_EQ(hits_[0], (std::pair{broken->id, ChatRowAction{ChatRowAction::RetryMedia{
                                                 media_testing::target("m", "broken")}}}));
  EXPECT_EQ(hits_[1].first, shown->id);
  EXPECT_TRUE(std::holds_alternative<ChatRowAction::OpenMedia>(hits_[1].second.value));
}

TEST_F(MediaListTest, ReportsTheMediaRowsNearTheViewportAsActive) {
  // Forty 100-point spacers between two media parts: the far one is beyond twelve rows.
  std::vector<ChatRowSnapshotPtr> rows;
  // Placed first, because apply() lands at the bottom of the list and leaves this row at the far
  // end.
  rows.push_back(row("far", inState(ChatMediaState::remotePending("https://a.example/far"))));
  for (int i = 0; i < 40; ++i) {
    rows.push_back(std::make_shared<const ChatRowSnapshot>(
        ChatRowSnapshot{ChatRowID("s" + std::to_string(i)), RowContent::Spacer{100}, 100, {}}));
  }
  rows.push_back(row("near", inState(ChatMediaState::remotePending("https://a.example/near"))));
  apply(rows);
  ASSERT_FALSE(activeReports_.empty());
  EXPECT_EQ(activeReports_.back(),
            (std::unordered_set<ChatMediaTarget>{media_testing::target("m", "near")}));
  // The set that can be asked for must agree with the last one reported.
  EXPECT_EQ(view_.activeMediaTargets(), activeReports_.back());
  const auto reports = activeReports_.size();
  apply(rows);  // an unchanged set is not reported again
  EXPECT_EQ(activeReports_.size(), reports);
  // Scroll offsets count upward from the bottom, so the full content height goes as far as the
  // top, where the other part becomes the active one.
  view_.scrollClip(view_.contentHeight());
  EXPECT_EQ(activeReports_.back(),
            (std::unordered_set<ChatMediaTarget>{media_testing::target("m", "far")}));
}

// The engine measures the rows that came near or left again, and a row can come back at another
// height (a preview still decoding is shorter than its image): when that moves the row out of
// the window and back, the set must not go on changing with every frame.
TEST_F(MediaListTest, ARowMeasuredAgainAtAnotherHeightDoesNotKeepTheSetChanging) {
  constexpr double kFarHeight = 400;
  constexpr double kNearHeight = 60;
  const auto media = inState(ChatMediaState::remotePending("https://a.example/b"));
  const auto mediaRow = [&](double height) {
    // row() returns a pointer to a const snapshot, so the height is changed on a copy. The content
    // stays as measured; only the height given to the list differs.
    auto snapshot = *row("b", media);
    snapshot.heightValue = height;
    return std::make_shared<const ChatRowSnapshot>(std::move(snapshot));
  };
  const auto spacer = [](int index) {
    return std::make_shared<const ChatRowSnapshot>(ChatRowSnapshot{
        ChatRowID("s" + std::to_string(index)), RowContent::Spacer{100}, 100, {}});
  };
  // Tall rows above and below one media part, as a huge paste makes them.
  std::vector<ChatRowSnapshotPtr> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(spacer(i));
  // Taken before the push, so it is the index the part is about to get: 40, after the forty
  // spacers.
  const int mediaIndex = static_cast<int>(rows.size());
  rows.push_back(mediaRow(kFarHeight));
  for (int i = 40; i < 60; ++i) rows.push_back(spacer(i));
  apply(rows);
  EXPECT_TRUE(view_.activeMediaTargets().empty());
  // The highest place of the screen from which the part, at its height when far, is the last
  // row of the window below the screen.
  double edge = view_.contentHeight();
  while (edge > 0 && view_.activeMediaTargets().empty()) view_.scrollClip(edge -= 10);
  // Guards the rest of the test: an edge of 0 would mean that the search met no place where the
  // part is active. Otherwise edge holds the offset at which the set first became non-empty, found
  // in steps of 10.
  ASSERT_GT(edge, 0);
  // Returns to the bottom, where the set is empty, so that the later jump to the edge is a change
  // and causes a report.
  view_.scrollClip(0);
  // The engine's answer to a report: the part measured again at its new height, in a frame of
  // its own, delivered after the report returns.
  std::vector<ChatViewUpdate> frames;
  // Replaces the fixture's callback, so it has to keep recording into activeReports_ itself for
  // the checks below.
  view_.onActiveMediaTargetsChange = [&](const std::unordered_set<ChatMediaTarget>& targets) {
    activeReports_.push_back(targets);
    const double height = targets.empty() ? kFarHeight : kNearHeight;
    // No frame is queued when the part already has the height that goes with the set. Without this
    // every report would queue a frame, even one that changes nothing.
    if (view_.rows()[static_cast<std::size_t>(mediaIndex)]->heightValue == height) return;
    ChatViewUpdate update;
    update.spacing = kMediaSpacing;
    // Names one row by both its index and its id, which must match what row() built for part "b".
    // No viewport is given, so the frame does not ask for a scroll.
    update.rows.push_back(ChatRowUpdate{.semanticIndex = mediaIndex,
                                        .rowID = ChatRowID("media-b"),
                                        .oldSnapshot = nullptr,
                                        .newSnapshot = mediaRow(height),
                                        .heightChanged = true,
                                        .viewport = std::nullopt});
    // Queued instead of applied here, because the view is still inside its own report and would be
    // entered a second time.
    frames.push_back(std::move(update));
  };
  view_.scrollClip(edge);
  ASSERT_FALSE(activeReports_.back().empty());
  // The limit of 20 turns an endless exchange of reports and frames into a failed check instead of
  // a hanging test.
  int delivered = 0;
  while (!frames.empty() && delivered < 20) {
    // Copied before the erase, because applying it can call back and append to the vector, which
    // may move its elements.
    const auto frame = frames.front();
    frames.erase(frames.begin());
    view_.apply(frame);
    ++delivered;
  }
  EXPECT_TRUE(frames.empty()) << "the reports and frames go on";
  // One frame shrinks the part from 400 to 60. If that changes the set, one more may put the
  // height back, and after that the view has to settle.
  EXPECT_LE(delivered, 2);
  // A move of the reader's own reports the set anew.
  view_.scrollClip(0);
  EXPECT_TRUE(activeReports_.back().empty());
}

// Writes PNGs of media rows waiting for a click, refused, being prepared, loading, loaded and
// failed when BRIVEL_MEDIA_SHOTS names a folder.
TEST_F(MediaListTest, WritesMediaRowsInLightAndDark) {
  // Read when the test runs. Without the variable the test is reported as skipped, not as passed.
  const char* folder = std::getenv("BRIVEL_MEDIA_SHOTS");
  if (!folder) GTEST_SKIP() << "set BRIVEL_MEDIA_SHOTS to a folder to write the screens";
  QDir().mkpath(folder);
  // grab() draws the widget at its current size, so the view is made tall to take in the whole
  // series of rows.
  view_.resize(static_cast<int>(kRowWidth), 1900);
  // Rows are measured at the content column's width, as the row store does.
  const double width = ChatTheme::Layout::columnWidth(view_.viewport()->width());
  // States the size up front, so these rows get a box of 800 by 300 proportions although no image
  // has been decoded.
  const auto box = [](ChatMediaState state) {
    return ChatMedia{.state = std::move(state), .intrinsicSize = ChatMediaIntrinsicSize{800, 300}};
  };
  apply({row("waiting", box(ChatMediaState::remotePending("https://a.example/chart.png")), width),
         row("refused",
             box(ChatMediaState::failed("Media on a local or private network is not loaded",
                                        ChatMediaResource::url("http://192.168.1.1/x.png"))),
             width),
         row("preparing",
             box(ChatMediaState::decoding(
                 ChatMediaResource::bytes(media_testing::bytesOf("x"), "image/png"))),
             width),
         row("loading",
             {.state = ChatMediaState::downloading("https://a.example/x.png", 0.425),
              .intrinsicSize = ChatMediaIntrinsicSize{1600, 900},
              .filename = "diagram.png"},
             width),
         row("loaded", photo(1600, 900, "The build graph after the fix"), width),
         row("failed", failed("HTTP 404"), width)});
  // The rows are applied once and only the palette changes between the two pictures, so both show
  // the same layout.
  for (const bool dark : {false, true}) {
    QPalette palette = view_.palette();
    const QColor window = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    view_.setPalette(palette);
    const auto name = QString(folder) + (dark ? "/media-dark.png" : "/media-light.png");
    // save() returns false when the file cannot be written, for example when the folder could not
    // be created.
    ASSERT_TRUE(view_.grab().save(name));
  }
}

// Writes a PNG of captions wrapped under their boxes, of ordinary names and of hostile ones,
// when BRIVEL_MEDIA_SHOTS names a folder.
TEST_F(MediaListTest, WritesCaptionsOfOrdinaryAndHostileNames) {
  const char* folder = std::getenv("BRIVEL_MEDIA_SHOTS");
  if (!folder) GTEST_SKIP() << "set BRIVEL_MEDIA_SHOTS to a folder to write the screens";
  QDir().mkpath(folder);
  view_.resize(static_cast<int>(kRowWidth), 2000);
  // Boxes narrower than the column, so that captions wrap under them.
  const double width = 260;
  // The name is set as the file name and the caption is left unset, so the text under the box
  // comes from the name alone.
  const auto named = [](std::string name) {
    return ChatMedia{.state = ChatMediaState::remotePending("https://a.example/x.png"),
                     .intrinsicSize = ChatMediaIntrinsicSize{300, 100},
                     .filename = std::move(name)};
  };
  std::vector<ChatRowSnapshotPtr> rows{
      row("short", named("diagram.png"), width),
      row("sentence",
          named("The build graph after the fix, with the two slow steps marked in red and the "
                "cache hits in green.png"),
          width),
      row("long", named(std::string(600, 'x') + ".png"), width),
  };
  // Each payload's name becomes the part and so the row's id, which keeps the ids distinct as long
  // as the names are.
  for (const auto& payload : brivel::testing::hostilePayloads(2'000)) {
    rows.push_back(row(payload.name, named(payload.text), width));
  }
  apply(rows);
  // Only the writing is checked here; how the captions wrap is for the viewer of the picture to
  // judge.
  ASSERT_TRUE(view_.grab().save(QString(folder) + "/media-captions.png"));
}

}  // namespace
}  // namespace brivel::chat
