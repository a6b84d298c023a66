#pragma once

#include <QAbstractButton>

#include "app/core/composer_primary_action_mode.hpp"

namespace brivel::app {

/// The composer's primary button: a 26-pixel disc with an arrow, or a square while it stops a
/// turn; accent-filled, grey and disabled in the disabled mode. The arrow takes the colour
/// that reads on the fill, so a disabled button looks disabled in light and dark palettes. A
/// stop of the Tab chain. Main thread only.
class ComposerActionButton : public QAbstractButton {
 public:
  static constexpr int kSize = 26;
  /// How far inside the button the disc is drawn while the button has the focus, the ring round
  /// it: the focus ring's 2 pixels and a gap.
  static constexpr double kFocusedDiscInset = 3.5;

  explicit ComposerActionButton(QWidget* parent = nullptr);

  void setMode(ComposerPrimaryActionMode mode, std::string_view help);
  [[nodiscard]] ComposerPrimaryActionMode mode() const noexcept { return mode_; }
  [[nodiscard]] QSize sizeHint() const override { return {kSize, kSize}; }

  /// The disabled disc and its symbol, over the composer's field of `palette`.
  [[nodiscard]] static QColor disabledFill(const QPalette& palette);
  [[nodiscard]] static QColor disabledSymbol(const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ComposerPrimaryActionMode mode_ = ComposerPrimaryActionMode::disabled;
};

}  // namespace brivel::app
