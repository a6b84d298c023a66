#include "app/windows/artifact_split_container.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <set>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

using testing::WithApplication;

// Records the widths a widget is resized to.
class WidthsSeen : public QObject {
 public:
  WidthsSeen(QWidget& widget, std::set<int>& widths) : widths_(widths) {
    widget.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      widths_.insert(static_cast<QResizeEvent*>(event)->size().width());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::set<int>& widths_;
};

// A window holding only the container.
class ArtifactSplitContainerTest : private WithApplication, public ::testing::Test {
 protected:
  ArtifactSplitContainerTest() {
    primary_ = new QWidget();
    const auto makeInspector = [this] {
      ++inspectorsMade_;
      inspector_ = new QWidget();
      return inspector_;
    };
    container_ = new ArtifactSplitContainer(primary_, makeInspector, {500, 360, 820}, 440, &window_);
    container_->setOnInspectorWidthChanged([this](double width) { written_.push_back(width); });
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container_);
  }

  /// Shows the window `width` wide with `room` pixels between it and the screen's right edge.
  void showWindow(int width, int room) {
    const int screenRight = QGuiApplication::primaryScreen()->availableGeometry().right();
    window_.setGeometry(QRect(screenRight + 1 - width - room, 0, width, 400));
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  /// Runs the showing's slide to its end, as its timer would.
  void finishSlide() {
    auto* slide = container_->slide();
    if (slide->state() == QAbstractAnimation::Running) slide->setCurrentTime(slide->duration());
  }

  QWidget window_;
  QWidget* primary_ = nullptr;
  // Made by the container, at its first showing.
  QWidget* inspector_ = nullptr;
  int inspectorsMade_ = 0;
  ArtifactSplitContainer* container_ = nullptr;
  std::vector<double> written_;
};

TEST_F(ArtifactSplitContainerTest, ShowingGrowsTheWindowUpToTheScreenAndHidingGivesItBack) {
  const int start = 1000;
  showWindow(start, 100);
  // The room as the window's frame sees it, decorations included.
  const int room = QGuiApplication::primaryScreen()->availableGeometry().right() -
                   window_.frameGeometry().right();
  ASSERT_GT(room, 0);
  ASSERT_LT(room, 360);
  container_->setInspectorVisible(true);
  QCoreApplication::processEvents();
  finishSlide();
  EXPECT_EQ(window_.width(), start + room);
  EXPECT_EQ(container_->layoutState().windowExpansion(), room);
  EXPECT_TRUE(inspector_->isVisible());
  // The primary column kept what it could of its 1000: the inspector has its minimum.
  EXPECT_EQ(inspector_->width(), 360);

  container_->setInspectorVisible(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_.width(), start);
  EXPECT_FALSE(inspector_->isVisible());
  EXPECT_EQ(container_->layoutState().windowExpansion(), 0);
}

TEST_F(ArtifactSplitContainerTest, TheInspectorIsMadeOnceAtItsFirstShowing) {
  showWindow(1000, 400);
  EXPECT_EQ(inspectorsMade_, 0);
  EXPECT_EQ(container_->splitter()->count(), 1);

  container_->setInspectorVisible(true);
  ASSERT_EQ(inspectorsMade_, 1);
  EXPECT_EQ(container_->splitter()->widget(1), inspector_);
  EXPECT_TRUE(inspector_->isVisible());
  finishSlide();
  const int shownWidth = inspector_->width();
  EXPECT_GE(shownWidth, 360);
  EXPECT_EQ(inspector_->minimumWidth(), 360);
  EXPECT_EQ(inspector_->maximumWidth(), 820);

  container_->setInspectorVisible(false);
  EXPECT_EQ(window_.width(), 1000);
  container_->setInspectorVisible(true);
  finishSlide();
  EXPECT_EQ(inspectorsMade_, 1);
  EXPECT_EQ(container_->splitter()->count(), 2);
  EXPECT_EQ(inspector_->width(), shownWidth);
}

TEST_F(ArtifactSplitContainerTest, OutOfRangeWidthIsWrittenBackClamped) {
  struct Case {
    double width;
    double written;
  };
  for (const auto& item : {Case{1000, 820}, Case{100, 360}}) {
    SCOPED_TRACE(item.width);
    written_.clear();
    container_->setInspectorWidth(item.width);
    container_->setInspectorVisible(true);
    ASSERT_EQ(written_.size(), 1u);
    EXPECT_EQ(written_[0], item.written);
    EXPECT_EQ(container_->inspectorWidth(), item.written);
    container_->setInspectorVisible(false);
  }
}

TEST_F(ArtifactSplitContainerTest, AContainerNotYetOnScreenWidensNothing) {
  window_.resize(900, 400);
  container_->setInspectorVisible(true);
  EXPECT_EQ(window_.width(), 900);
  EXPECT_EQ(container_->layoutState().windowExpansion(), 0);
}

TEST_F(ArtifactSplitContainerTest, DragIsBoundedAndReportsTheInspectorWidth) {
  showWindow(1000, 0);
  container_->setInspectorVisible(true);
  QCoreApplication::processEvents();
  finishSlide();
  const int width = container_->width();
  auto* handle = container_->splitter()->handle(1);
  ASSERT_NE(handle, nullptr);
  written_.clear();

  // Far to the left: the primary column keeps its 500 and the inspector stops at 820 at most.
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(0, 10));
  QTest::mouseMove(handle, QPoint(-900, 10));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(-900, 10));
  EXPECT_GE(primary_->width(), 500);
  EXPECT_LE(inspector_->width(), 820);
  ASSERT_FALSE(written_.empty());
  EXPECT_EQ(written_.back(), inspector_->width());
  EXPECT_EQ(container_->layoutState().preservedPrimaryWidth(), primary_->width());

  // The window grows: the primary column takes it, the inspector keeps its width.
  const int inspectorWidth = inspector_->width();
  const int primaryWidth = primary_->width();
  window_.resize(window_.width() + 40, window_.height());
  QCoreApplication::processEvents();
  EXPECT_EQ(inspector_->width(), inspectorWidth);
  EXPECT_EQ(primary_->width(), primaryWidth + 40);
  EXPECT_EQ(container_->width(), width + 40);
}

TEST_F(ArtifactSplitContainerTest, ShowingSlidesInFromTheRightEdgeAndHidingDoesNot) {
  showWindow(1200, 0);
  container_->setInspectorVisible(true);
  QCoreApplication::processEvents();
  auto* slide = container_->slide();
  ASSERT_EQ(slide->state(), QAbstractAnimation::Running);
  EXPECT_EQ(slide->duration(), 220);
  // Ease-out: past the middle of the way in the first half of the time, and smooth at the end.
  EXPECT_NEAR(slide->easingCurve().valueForProgress(0.5), 0.68, 0.01);
  EXPECT_NEAR(slide->easingCurve().valueForProgress(0.99), 1, 0.01);
  // The inspector has its end width at once, its leading edge at the right edge.
  EXPECT_EQ(inspector_->width(), 360);
  EXPECT_GE(inspector_->x(), container_->width());

  slide->setCurrentTime(110);
  const int halfway = inspector_->x();
  EXPECT_GT(halfway, container_->width() - 360);
  EXPECT_LT(halfway, container_->width());
  EXPECT_EQ(inspector_->width(), 360);
  // The slide's frames are not the user's: the preserved primary width stays the whole width.
  EXPECT_EQ(container_->layoutState().preservedPrimaryWidth(), 1200);

  finishSlide();
  EXPECT_EQ(slide->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(inspector_->width(), 360);
  EXPECT_EQ(inspector_->x(), container_->width() - 360);
  EXPECT_EQ(inspector_->minimumWidth(), 360);

  container_->setInspectorVisible(false);
  EXPECT_EQ(slide->state(), QAbstractAnimation::Stopped);
  EXPECT_FALSE(inspector_->isVisible());
}

// Each width a column takes lays its content out anew (a transcript's rows, a sheet of long
// lines): over the whole slide, each takes one new width, whatever room the window has.
TEST_F(ArtifactSplitContainerTest, TheSlideLaysEachColumnOutAtOneWidth) {
  for (const int room : {0, 200, 600}) {
    SCOPED_TRACE(room);
    showWindow(1000, room);
    std::set<int> primaryWidths;
    std::set<int> inspectorWidths;
    WidthsSeen primarySeen(*primary_, primaryWidths);
    container_->setInspectorVisible(true);
    ASSERT_NE(inspector_, nullptr);
    WidthsSeen inspectorSeen(*inspector_, inspectorWidths);
    auto* slide = container_->slide();
    for (int time = 0; time <= slide->duration(); time += 10) {
      slide->setCurrentTime(time);
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(slide->state(), QAbstractAnimation::Stopped);
    EXPECT_LE(primaryWidths.size(), 1u) << ::testing::PrintToString(primaryWidths);
    EXPECT_LE(inspectorWidths.size(), 1u) << ::testing::PrintToString(inspectorWidths);
    EXPECT_EQ(inspector_->x() + inspector_->width(), container_->width());
    container_->setInspectorVisible(false);
    window_.hide();
  }
}

TEST_F(ArtifactSplitContainerTest, HidingDuringTheSlideStopsIt) {
  showWindow(1200, 0);
  container_->setInspectorVisible(true);
  container_->slide()->setCurrentTime(50);
  container_->setInspectorVisible(false);
  EXPECT_EQ(container_->slide()->state(), QAbstractAnimation::Stopped);
  EXPECT_FALSE(inspector_->isVisible());
  EXPECT_EQ(inspector_->minimumWidth(), 360);
}

}  // namespace
}  // namespace brivel::app
