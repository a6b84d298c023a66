/*
 * Builds a fixed-width modal column from a content description, leaving out the field and hiding
 * the message when they are not given. Whether field_ was created then decides the default button
 * and the first focus. Confirming reads the text, closes the dialog and calls the callback, in
 * that order; cancelling just rejects and never calls it.
 */
#include "app/sidebar/sidebar_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr int kDialogWidth = 340;
constexpr int kTitlePixelSize = 14;

// QLabel guesses the format by default and would render text that looks like markup, so plain text
// is set explicitly. Wrapping lets long texts grow downwards within the fixed width.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

SidebarDialog::SidebarDialog(const Content& content,
                             std::function<void(const QString& text)> onConfirm, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(content.title);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kDialogWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(10);

  title_ = plainLabel(content.title, this);
  auto font = title_->font();
  font.setPixelSize(kTitlePixelSize);
  font.setBold(true);
  title_->setFont(font);
  column->addWidget(title_);
  message_ = plainLabel(content.message, this);
  // A hidden widget takes no room in the layout, so an empty message leaves no gap.
  message_->setVisible(!content.message.isEmpty());
  column->addWidget(message_);

  if (content.fieldLabel) {
    // The field keeps the stored text whole, so a Save without an edit gives it back unchanged.
    field_ = new LongTextField(content.fieldText, this);
    field_->setPlaceholderText(*content.fieldLabel);
    field_->setAccessibleName(*content.fieldLabel);
    column->addWidget(plainLabel(*content.fieldLabel, this));
    column->addWidget(field_);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"), this);
  confirm_ = new QPushButton(content.confirmText, this);
  if (content.isDestructive) {
    // Changes one role in a copy of the button's palette, so its other colours stay as they were.
    auto palette = confirm_->palette();
    palette.setColor(QPalette::ButtonText, Tokens::systemRed(palette));
    confirm_->setPalette(palette);
  }
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);

  // Cancel is the safe choice for a confirmation; a field takes Return to save.
  confirm_->setAutoDefault(field_ != nullptr);
  // QDialog can promote an auto-default button to default when shown, so without a field both
  // flags are off on both buttons and Return does not confirm by default.
  confirm_->setDefault(field_ != nullptr);
  cancel_->setAutoDefault(false);
  (field_ != nullptr ? static_cast<QWidget*>(field_) : cancel_)->setFocus();

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
    // The text is copied before accept(), which hides the dialog and lets handlers of its signals
    // run. The callback is called without a test, so callers must pass a non-empty one.
    const auto text = fieldText();
    accept();
    onConfirm(text);
  });
}

}  // namespace brivel::app
