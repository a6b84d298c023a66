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
/// growth back. Showing slides the inspector in from the right edge over 0.22 s, easing out;
/// hiding takes it away at once. A drag keeps the primary column at its minimum and the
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
  /// Resizes the window at its right edge by what the layout allows; returns the change.
  double resizeWindow(double delta);
  void placeDivider(double containerWidth, double position);
  /// Moves the divider from the right edge to `position` over the slide's time.
  void slideDivider(double containerWidth, double position);
  void placeSlidFrame(int primaryWidth);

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
