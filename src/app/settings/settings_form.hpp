#pragma once

#include <QString>

class QLayout;
class QVBoxLayout;
class QWidget;

namespace brivel::app {

/// A grouped form: sections of rows on rounded panels, each with a header and an optional
/// footer, over the window's background.
class SettingsForm {
 public:
  explicit SettingsForm(QWidget* owner);

  /// Starts a section; rows added next go into it. `trailing`, when given, stands at the
  /// header's trailing side.
  void beginSection(const QString& header, QWidget* trailing = nullptr);
  /// A row with `label` at the leading side and `value` at the trailing side.
  void addLabelledRow(const QString& label, QWidget* value);
  void addRow(QWidget* row);
  void endSection(const QString& footer = {});
  /// A widget between sections, outside any panel.
  void addWidget(QWidget* widget);
  void finish();

 private:
  QWidget* owner_;
  QVBoxLayout* column_;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace brivel::app
