#pragma once

#include <functional>

#include <QWidget>

#include "app/core/artifact_split_layout.hpp"

class QSplitter;
class QVariantAnimation;

namespace brivel::app {

/// Two widgets side by side with a thin draggable divider: the primary content and, while
/// shown, an inspector at the trailing edge. Showing the inspector widens the window to the
/// right as far as the screen allows and keeps the primary column's width; hiding gives the
/// growth back. Showing gives both columns their widths at once and slides the inspector, at its
/// own width, in from the right edge over 0.22 s, easing out; hiding takes it away at once. A drag keeps the primary column at its minimum and the
/// inspector within its limits, and reports the inspector's new width. The inspector is made
/// at its first showing, so a window that never shows one does not build it.
class ArtifactSplitContainer : public QWidget {
 public:
  /// `makeInspector` is called once, at the first showing; the container takes the widget.
  ArtifactSplitContainer(QWidget* primary, std::function<QWidget*()> makeInspector,
                         ArtifactSplitLayout::Limits limits, double inspectorWidth,
                         QWidget* parent = nullptr);

  void setInspectorVisible(bool visible);
  [[nodiscard]] bool isInspectorVisible() const noexcept { return layout_.isInspectorVisible(); }

  /// The inspector's width as the owner keeps it. While the inspector is shown a new value does
  /// not move the divider; it sets the width of the next showing.
  void setInspectorWidth(double width);
  [[nodiscard]] double inspectorWidth() const noexcept { return inspectorWidth_; }
  /// Told of each width the container writes back (a clamp, a drag).
  void setOnInspectorWidthChanged(std::function<void(double)> onChanged) {
    onInspectorWidthChanged_ = std::move(onChanged);
  }

  [[nodiscard]] QSplitter* splitter() const noexcept { return splitter_; }
  [[nodiscard]] const ArtifactSplitLayout& layoutState() const noexcept { return layout_; }
  /// The slide of the last showing; stopped when none runs.
  [[nodiscard]] QVariantAnimation* slide() const noexcept { return slide_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeWidth(double width);
  void addInspector();
  /// What the layout allows the window to grow at its right edge for `delta`.
  [[nodiscard]] double windowGrowth(double delta) const;
  void resizeWindowBy(double growth);
  /// Resizes the window at its right edge by what the layout allows; returns the change.
  double resizeWindow(double delta);
  /// Holds the primary column at no more than `position` and the inspector at no less than the
  /// rest.
  void holdColumns(double containerWidth, double position);
  /// Gives both columns back their limits.
  void releaseColumns();
  void placeDivider(double containerWidth, double position);
  /// Places the divider at `position` and moves the inspector in from the right edge to it
  /// over the slide's time.
  void slideDivider(double containerWidth, double position);
  /// Puts the inspector's leading edge `leadingEdge` points into the splitter.
  void placeSlidFrame(int leadingEdge);

  ArtifactSplitLayout layout_;
  double inspectorWidth_;
  std::function<void(double)> onInspectorWidthChanged_;
  std::function<QWidget*()> makeInspector_;
  QSplitter* splitter_ = nullptr;
  QWidget* primary_ = nullptr;
  QWidget* inspector_ = nullptr;
  QVariantAnimation* slide_ = nullptr;
  bool isApplyingState_ = false;
};

}  // namespace brivel::app
