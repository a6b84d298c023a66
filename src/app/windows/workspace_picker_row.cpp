/*
 * Builds a clickable list row from an icon, a name over a path and a checkmark, and reports a pick
 * through one callback, by mouse or by keyboard. Both constructors run the same build step and
 * then colour the result, so every label exists in either kind of row. Selection and focus only
 * change flags and ask for a repaint; the background tint and focus ring are drawn from that state
 * in the paint handler. Colours are baked into the icon pixmaps, so they are made again whenever
 * the selection or the palette changes.
 */
#include "app/windows/workspace_picker_row.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {


WorkspacePickerRow::WorkspacePickerRow(const std::string& cwd, const std::string& name,
                                       bool isDefault, QWidget* parent)
    : QWidget(parent), cwd_(cwd), isDefault_(isDefault) {
  build(QString::fromStdString(name));
  path_->setFullText(QString::fromStdString(cwd));
  applyColors();
}

WorkspacePickerRow::WorkspacePickerRow(QWidget* parent) : QWidget(parent), isOpenFolder_(true) {
  build(tr("Open folder…"));
  path_->hide();
  applyColors();
}

void WorkspacePickerRow::build(const QString& name) {
  setCursor(Qt::PointingHandCursor);
  // A stop of the Tab chain: Space or Return picks the row as a click does.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setFixedWidth(22);
  icon_->setAlignment(Qt::AlignCenter);
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  name_ = new QLabel(name, this);
  // Plain text keeps a folder name that looks like markup from being rendered as rich text.
  name_->setTextFormat(Qt::PlainText);
  name_->setWordWrap(true);
  name_->setFont(chromeFont(13, QFont::Medium));
  path_ = new ElidedLabel(Qt::ElideMiddle, this);
  path_->setFont(chromeFont(11, QFont::Normal));
  texts->addWidget(name_);
  texts->addWidget(path_);
  row->addLayout(texts, 1);

  checkmark_ = new QLabel(this);
  checkmark_->hide();
  row->addWidget(checkmark_, 0, Qt::AlignVCenter);

  // Runs last, once all the labels exist: a label left out would be the target of the mouse events
  // over it instead of the row.
  for (auto* child : findChildren<QWidget*>()) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void WorkspacePickerRow::setSelected(bool selected) {
  if (isOpenFolder_ || selected == isSelected_) return;
  isSelected_ = selected;
  checkmark_->setVisible(selected);
  applyColors();
  // The tint belongs to paintEvent(), so recolouring the labels alone would not redraw it.
  update();
}

void WorkspacePickerRow::applyColors() {
  const auto& colors = palette();
  const QColor accent = Tokens::Chrome::accentText(colors);
  const QColor secondary = Tokens::Transcript::secondaryText(colors);
  const Symbol symbol = isOpenFolder_ ? Symbol::folderPlus : isDefault_ ? Symbol::house : Symbol::folder;
  // The default folder keeps its accent even when unselected: a plain folder turns from secondary
  // to accent on selection, while the house stays accent throughout.
  const bool isAccented = !isOpenFolder_ && (isSelected_ || isDefault_);
  icon_->setPixmap(symbolIcon(symbol, isAccented ? accent : secondary, 16).pixmap(16, 16));
  checkmark_->setPixmap(symbolIcon(Symbol::checkmark, accent, 11).pixmap(11, 11));
  setTextColor(name_, Tokens::Transcript::primaryText(colors));
  setTextColor(path_, Tokens::Transcript::tertiaryText(colors));
}

void WorkspacePickerRow::paintEvent(QPaintEvent*) {
  if (!isSelected_ && !hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isSelected_) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // Reads the Active colour group, so the tint stays the same while the window is inactive.
    painter.fillPath(shape, Tokens::withOpacity(palette().color(QPalette::Active, QPalette::Highlight), 0.08));
  }
  if (hasFocus()) paintFocusRing(painter, QRectF(rect()), 8, palette());
}

void WorkspacePickerRow::keyPressEvent(QKeyEvent* event) {
  // A handled key returns before the base class, which would ignore the event and let it travel on
  // to the parent.
  if ((isActivationKey(*event) || event->key() == Qt::Key_Space) && onSelect_) {
    onSelect_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WorkspacePickerRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void WorkspacePickerRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void WorkspacePickerRow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A press that is dragged off the row and released outside its rectangle picks nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect_) {
    onSelect_();
  }
}

void WorkspacePickerRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace brivel::app
