#include "app/windows/artifact_split_container.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QVariantAnimation>
#include <cmath>

namespace brivel::app {

namespace {

constexpr int kSlideMilliseconds = 220;

// The ease-out of the system's animations: a cubic Bézier through (0, 0), (0.58, 1), (1, 1).
QEasingCurve easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

}  // namespace

ArtifactSplitContainer::ArtifactSplitContainer(QWidget* primary,
                                               std::function<QWidget*()> makeInspector,
                                               ArtifactSplitLayout::Limits limits,
                                               double inspectorWidth, QWidget* parent)
    : QWidget(parent),
      layout_(limits),
      inspectorWidth_(inspectorWidth),
      makeInspector_(std::move(makeInspector)),
      primary_(primary) {
  // The sheet draws its own leading rule, so the handle itself stays plain.
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setHandleWidth(1);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(primary_);
  // A change of the container's width goes to the primary column; the inspector keeps its own.
  splitter_->setStretchFactor(0, 1);
  primary_->setMinimumWidth(static_cast<int>(limits.minPrimaryWidth));
  primary_->installEventFilter(this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(splitter_);

  slide_ = new QVariantAnimation(this);
  slide_->setDuration(kSlideMilliseconds);
  slide_->setEasingCurve(easeOut());
  QObject::connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    placeSlidFrame(value.toInt());
  });
  QObject::connect(slide_, &QVariantAnimation::finished, this, [this] {
    isApplyingState_ = true;
    releaseColumns();
    isApplyingState_ = false;
    // The window's growth may have reached the layout during the slide: the end is placed from
    // the width the container has now.
    placeDivider(width(), layout_.targetDividerPosition(width(), layout_.clamp(inspectorWidth_)));
  });

  QObject::connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) {
    if (isApplyingState_ || !layout_.isInspectorVisible()) return;
    writeWidth(layout_.clamp(inspector_->width()));
    layout_.didResize(primary_->width());
  });
}

void ArtifactSplitContainer::addInspector() {
  inspector_ = makeInspector_();
  makeInspector_ = nullptr;
  inspector_->setMinimumWidth(static_cast<int>(layout_.limits().minInspectorWidth));
  inspector_->setMaximumWidth(static_cast<int>(layout_.limits().maxInspectorWidth));
  // Hidden before it joins: a shown splitter would show it at once and lay the columns out
  // anew, before the window has widened for it.
  inspector_->hide();
  inspector_->installEventFilter(this);
  splitter_->addWidget(inspector_);
  splitter_->setStretchFactor(1, 0);
}

void ArtifactSplitContainer::setInspectorWidth(double width) { inspectorWidth_ = width; }

void ArtifactSplitContainer::writeWidth(double width) {
  if (std::abs(width - inspectorWidth_) < 0.5) return;
  inspectorWidth_ = width;
  if (onInspectorWidthChanged_) onInspectorWidthChanged_(width);
}

void ArtifactSplitContainer::setInspectorVisible(bool visible) {
  const double clamped = layout_.clamp(inspectorWidth_);
  if (clamped != inspectorWidth_) writeWidth(clamped);
  if (visible == layout_.isInspectorVisible()) {
    if (visible) placeDivider(width(), layout_.targetDividerPosition(width(), clamped));
    return;
  }
  if (visible) {
    if (inspector_ == nullptr) addInspector();
    const double primaryWidth = primary_->isVisible() ? primary_->width() : width();
    const double containerWidth = width();
    const double growth = windowGrowth(clamped);
    layout_.didShow(primaryWidth, growth);
    const double position = layout_.targetDividerPosition(containerWidth + growth, clamped);
    // Each width a column passes through lays its content out anew (a transcript card, a sheet
    // of long lines): both are held at their end widths while the window grows, the inspector
    // is shown and it slides in.
    isApplyingState_ = true;
    holdColumns(containerWidth + growth, position);
    resizeWindowBy(growth);
    inspector_->show();
    isApplyingState_ = false;
    slideDivider(containerWidth + growth, position);
  } else {
    slide_->stop();
    releaseColumns();
    const double expansion = layout_.didHide();
    inspector_->hide();
    resizeWindow(-expansion);
  }
}

double ArtifactSplitContainer::windowGrowth(double delta) const {
  const QWidget* window = this->window();
  // A container not yet on screen has no window to widen.
  if (window == this || !window->isVisible()) return 0;
  std::optional<double> roomToRight;
  if (const QScreen* screen = window->screen()) {
    roomToRight = screen->availableGeometry().right() - window->frameGeometry().right();
  }
  return static_cast<double>(std::lround(layout_.windowGrowth(delta, window->width(), roomToRight)));
}

void ArtifactSplitContainer::resizeWindowBy(double growth) {
  const int rounded = static_cast<int>(std::lround(growth));
  if (rounded == 0) return;
  QWidget* window = this->window();
  window->resize(window->width() + rounded, window->height());
}

double ArtifactSplitContainer::resizeWindow(double delta) {
  const double growth = windowGrowth(delta);
  resizeWindowBy(growth);
  return growth;
}

void ArtifactSplitContainer::holdColumns(double containerWidth, double position) {
  // The widths the splitter ends at, the inspector kept at its least.
  const int total = static_cast<int>(std::lround(containerWidth)) - splitter_->handleWidth();
  const int leastInspector = static_cast<int>(layout_.limits().minInspectorWidth);
  const int primaryWidth = std::min(static_cast<int>(std::lround(position)), total - leastInspector);
  // At most, so that the window's least width stays what the limits make it.
  primary_->setMaximumWidth(primaryWidth);
  inspector_->setMinimumWidth(std::max(leastInspector, total - primaryWidth));
}

void ArtifactSplitContainer::releaseColumns() {
  primary_->setMaximumWidth(QWIDGETSIZE_MAX);
  inspector_->setMinimumWidth(static_cast<int>(layout_.limits().minInspectorWidth));
  // The least widths of the container and the window around it follow at once, before a resize
  // that the held widths would bound.
  splitter_->updateGeometry();
  for (QWidget* widget = this; widget != nullptr; widget = widget->parentWidget()) {
    if (QLayout* layout = widget->layout()) {
      layout->invalidate();
      layout->activate();
    }
  }
}

void ArtifactSplitContainer::placeDivider(double containerWidth, double position) {
  if (containerWidth <= 0 || !layout_.isInspectorVisible()) return;
  isApplyingState_ = true;
  const int primaryWidth = static_cast<int>(std::lround(position));
  const int inspectorWidth =
      std::max(0, static_cast<int>(std::lround(containerWidth)) - primaryWidth - splitter_->handleWidth());
  splitter_->setSizes({primaryWidth, inspectorWidth});
  isApplyingState_ = false;
}

void ArtifactSplitContainer::slideDivider(double containerWidth, double position) {
  if (containerWidth <= 0) return;
  // The inspector moves in at its own width.
  placeDivider(containerWidth, position);
  const int edge = static_cast<int>(std::lround(containerWidth));
  slide_->stop();
  slide_->setStartValue(edge);
  slide_->setEndValue(static_cast<int>(std::lround(position)));
  placeSlidFrame(edge);
  slide_->start();
}

void ArtifactSplitContainer::placeSlidFrame(int leadingEdge) {
  // A move, not a resize: the inspector keeps the layout of its width. The splitter clips what
  // is still past the right edge.
  isApplyingState_ = true;
  inspector_->move(leadingEdge + splitter_->handleWidth(), inspector_->y());
  isApplyingState_ = false;
}

bool ArtifactSplitContainer::eventFilter(QObject* watched, QEvent* event) {
  // A window resize while the inspector is shown: the primary column took the change, and that
  // width is the one to keep.
  // The slide's own frames are not the user's widths either.
  if (watched == primary_ && event->type() == QEvent::Resize && !isApplyingState_ &&
      slide_->state() != QAbstractAnimation::Running && layout_.isInspectorVisible()) {
    layout_.didResize(primary_->width());
  }
  // The splitter lays its columns out again (the window's growth came, a least width changed):
  // the slide goes on from where it was, not from the inspector's end place.
  if (watched == inspector_ && event->type() == QEvent::Move && !isApplyingState_ &&
      slide_->state() == QAbstractAnimation::Running) {
    placeSlidFrame(slide_->currentValue().toInt());
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brivel::app
