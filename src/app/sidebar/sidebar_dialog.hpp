#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "app/sidebar/long_text_field.hpp"

class QLabel;
class QPushButton;

namespace brivel::app {

/// One of the sidebar's small window-modal dialogs: a title, an optional message, an optional
/// text field (which keeps a huge text whole while it lays out a bounded piece of it) and the
/// buttons "Cancel" and a confirming one. Every text is shown as plain text, so a session title
/// or folder name holding markup shows its characters. Escape cancels; "Cancel" has the focus
/// unless a field is shown.
class SidebarDialog : public QDialog {
 public:
  struct Content {
    QString title{};
    QString message{};
    /// The field's label and its first text; no field without a label.
    std::optional<QString> fieldLabel{};
    QString fieldText{};
    QString confirmText{};
    bool isDestructive = false;
  };

  /// `onConfirm` gets the field's text (empty without a field).
  SidebarDialog(const Content& content, std::function<void(const QString& text)> onConfirm,
                QWidget* parent);

  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] QLabel* messageLabel() const noexcept { return message_; }
  [[nodiscard]] LongTextField* field() const noexcept { return field_; }
  /// The field's whole text as edited; empty without a field.
  [[nodiscard]] QString fieldText() const {
    return field_ != nullptr ? field_->wholeText() : QString();
  }
  [[nodiscard]] QPushButton* confirmButton() const noexcept { return confirm_; }
  [[nodiscard]] QPushButton* cancelButton() const noexcept { return cancel_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  LongTextField* field_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace brivel::app
