#pragma once

#include <string>
#include <vector>

#include <QFrame>

#include "app/core/connection_diagnostic_detail.hpp"

class QScrollArea;
class QVBoxLayout;

namespace brivel::app {

/// The read-only list behind a window's warning button: the heading "Diagnostics", then either
/// the state's message or its lines (group, severity, title, path, message) in a list that
/// scrolls past 320 pixels. 460 pixels wide; the message, paths and line messages can be
/// selected and copied.
class ConnectionDiagnosticsPopover : public QFrame {
 public:
  static constexpr int kWidth = 460;
  static constexpr int kMaxListHeight = 320;

  explicit ConnectionDiagnosticsPopover(QWidget* parent = nullptr);

  void setContent(const std::string& message, const std::vector<ConnectionDiagnosticDetail>& details);

  [[nodiscard]] QScrollArea* list() const noexcept { return list_; }
  /// The rows shown, in order; each is named after its line's id.
  [[nodiscard]] std::vector<QWidget*> rows() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  std::string message_;
  std::vector<ConnectionDiagnosticDetail> details_;
  QVBoxLayout* column_ = nullptr;
  QScrollArea* list_ = nullptr;
};

}  // namespace brivel::app
