#pragma once

#include <QAbstractButton>

#include "app/core/composer_primary_action_mode.hpp"

namespace brivel::app {

/// The composer's primary button: a 26-pixel disc with a white arrow, or a square while it
/// stops a turn; accent-filled, grey and disabled in the disabled mode. Main thread only.
class ComposerActionButton : public QAbstractButton {
 public:
  static constexpr int kSize = 26;

  explicit ComposerActionButton(QWidget* parent = nullptr);

  void setMode(ComposerPrimaryActionMode mode, std::string_view help);
  [[nodiscard]] ComposerPrimaryActionMode mode() const noexcept { return mode_; }
  [[nodiscard]] QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ComposerPrimaryActionMode mode_ = ComposerPrimaryActionMode::disabled;
};

}  // namespace brivel::app
