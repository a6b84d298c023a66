#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/platform/symbol_icon.hpp"

class QAbstractButton;

namespace brivel::app {

/// One row of a selector popover. A plain value.
struct SelectorItem {
  QString title;
  std::optional<QString> subtitle;
  bool isSelected = false;
  std::function<void()> action;
  /// Drawn before the title.
  std::optional<Symbol> symbol;
};

/// A popup under a control-row pill listing choices, the current one checked. A click on its
/// own pill only closes it, never a close and reopen; a click elsewhere closes it and goes on
/// to what it lands on, so a click on another pill opens that one's popup at once. Main thread
/// only.
class SelectorPopover : public QFrame {
 public:
  /// `title`, when given, heads the rows in small type.
  SelectorPopover(int contentWidth, std::vector<SelectorItem> items, QWidget* parent,
                  const std::optional<QString>& title = std::nullopt);

  /// Shows it under `anchor`, or above it where the window or the screen has no room below.
  void popUp(QWidget* anchor);
  void setOnHidden(std::function<void()> onHidden) { onHidden_ = std::move(onHidden); }
  [[nodiscard]] std::vector<QAbstractButton*> rows() const;

 protected:
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onHidden_;
  QPointer<QWidget> anchor_;
};

}  // namespace brivel::app
