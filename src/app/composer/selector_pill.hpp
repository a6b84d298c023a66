#pragma once

#include <QAbstractButton>
#include <optional>

#include "app/platform/symbol_icon.hpp"

namespace brivel::app {

/// A control-row pill: a small symbol, the current value and a chevron, tinted with the accent
/// while active (a value that is on, or its popover open). A stop of the Tab chain (a click
/// leaves the focus in the composer); Space or Return opens it. Main thread only.
class SelectorPill : public QAbstractButton {
 public:
  /// A pill without `symbol` shows only its text and chevron.
  explicit SelectorPill(std::optional<Symbol> symbol, QWidget* parent = nullptr);

  void setValue(const QString& text, bool active);
  /// The route pill's symbol follows the route it shows.
  void setSymbol(std::optional<Symbol> symbol);
  [[nodiscard]] bool isActive() const noexcept { return active_; }
  [[nodiscard]] QSize sizeHint() const override;
  /// Its whole value: a layout shrinks a pill only where a minimum width is set on it.
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  /// The width besides the value's text.
  [[nodiscard]] int chromeWidth() const;

  std::optional<Symbol> symbol_;
  bool active_ = false;
};

}  // namespace brivel::app
