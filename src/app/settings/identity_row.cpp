#include "app/settings/identity_row.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/platform/keyboard_focus.hpp"

namespace brivel::app {
namespace {

constexpr double kRingCornerRadius = 10;

/// What assistive technology hears of the row: a button that can be pressed while it is one,
/// the widget it otherwise is. A widget of our own reports itself as a plain client area.
class IdentityRowAccessible : public QAccessibleWidget {
 public:
  explicit IdentityRowAccessible(IdentityRow* row) : QAccessibleWidget(row) {}

  [[nodiscard]] QAccessible::Role role() const override {
    return row().isButton() ? QAccessible::Button : QAccessibleWidget::role();
  }
  [[nodiscard]] QStringList actionNames() const override {
    auto names = QAccessibleWidget::actionNames();
    if (row().isButton()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) {
      row().click();
      return;
    }
    QAccessibleWidget::doAction(actionName);
  }

 private:
  [[nodiscard]] IdentityRow& row() const { return *static_cast<IdentityRow*>(widget()); }
};

QAccessibleInterface* identityRowAccessible(const QString&, QObject* object) {
  auto* row = dynamic_cast<IdentityRow*>(object);
  return row != nullptr ? new IdentityRowAccessible(row) : nullptr;
}

}  // namespace

IdentityRow::IdentityRow(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), onClick_(std::move(onClick)) {
  // Once for the program: the toolkit keeps the factories for its whole run.
  [[maybe_unused]] static const bool isAccessible = [] {
    QAccessible::installFactory(&identityRowAccessible);
    return true;
  }();
  setObjectName("identityRow");
  setFocusPolicy(Qt::NoFocus);
}

void IdentityRow::setIsButton(bool isButton, const QString& title, const QString& subtitle) {
  isButton_ = isButton && onClick_;
  setCursor(isButton_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(isButton_ ? Qt::StrongFocus : Qt::NoFocus);
  // A row that stops being a button hands the focus on (to Sign Out, once signed in).
  if (!isButton_ && hasFocus()) {
    focusNextChild();
    if (hasFocus()) clearFocus();
  }
  setAccessibleName(isButton_ ? QStringLiteral("Sign In") : title);
  setAccessibleDescription(isButton_ ? title + QStringLiteral(", ") + subtitle : subtitle);
  update();
}

void IdentityRow::click() {
  if (isButton_) onClick_();
}

void IdentityRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void IdentityRow::keyPressEvent(QKeyEvent* event) {
  if (isButton_ && (isActivationKey(*event) || event->key() == Qt::Key_Space)) {
    click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void IdentityRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void IdentityRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void IdentityRow::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintFocusRing(painter, QRectF(rect()), kRingCornerRadius, palette());
}

}  // namespace brivel::app
