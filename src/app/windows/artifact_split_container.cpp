#include "app/windows/artifact_split_container.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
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
    inspector_->setMinimumWidth(static_cast<int>(layout_.limits().minInspectorWidth));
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
    const double growth = resizeWindow(clamped);
    layout_.didShow(primaryWidth, growth);
    inspector_->show();
    const double containerWidth = width() + growth;
    slideDivider(containerWidth, layout_.targetDividerPosition(containerWidth, clamped));
  } else {
    slide_->stop();
    inspector_->setMinimumWidth(static_cast<int>(layout_.limits().minInspectorWidth));
    const double expansion = layout_.didHide();
    inspector_->hide();
    resizeWindow(-expansion);
  }
}

double ArtifactSplitContainer::resizeWindow(double delta) {
  QWidget* window = this->window();
  // A container not yet on screen has no window to widen.
  if (window == this || !window->isVisible()) return 0;
  std::optional<double> roomToRight;
  if (const QScreen* screen = window->screen()) {
    roomToRight = screen->availableGeometry().right() - window->frameGeometry().right();
  }
  const double applied = layout_.windowGrowth(delta, window->width(), roomToRight);
  const int rounded = static_cast<int>(std::lround(applied));
  if (rounded == 0) return 0;
  window->resize(window->width() + rounded, window->height());
  return rounded;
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
  // The inspector starts collapsed at the right edge, below the width it may otherwise have (a
  // minimum of 0 would fall back to its layout's).
  inspector_->setMinimumWidth(1);
  const int edge = static_cast<int>(std::lround(containerWidth));
  slide_->stop();
  slide_->setStartValue(edge);
  slide_->setEndValue(static_cast<int>(std::lround(position)));
  placeSlidFrame(edge);
  slide_->start();
}

void ArtifactSplitContainer::placeSlidFrame(int primaryWidth) {
  isApplyingState_ = true;
  const int total = std::max(width(), primaryWidth);
  splitter_->setSizes({primaryWidth, std::max(0, total - primaryWidth - splitter_->handleWidth())});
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
  return QWidget::eventFilter(watched, event);
}

}  // namespace brivel::app
