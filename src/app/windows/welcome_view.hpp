#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace brivel::app {

class WorkspacePickerRow;

/// What a main window shows while no session is open: the title, a line of help, and the known
/// workspace folders as a single-choice list with an "Open folder…" row. It only reports the
/// user's pick; the owner resolves the folder in use and hands it back as `resolvedCwd`.
class WelcomeView : public QScrollArea {
 public:
  /// How a row's name is found: the user's name, "Home" or the last component.
  using DisplayName = std::function<std::string(const std::string& cwd)>;

  WelcomeView(DisplayName displayName, std::string defaultWorkspacePath, QWidget* parent = nullptr);

  /// The folders in the order given, each once as given; the rows are rebuilt.
  void setWorkspaces(const std::vector<std::string>& workspaces);
  /// The folder in use; the row with exactly this path is shown selected, none when absent.
  void setResolvedCwd(const std::optional<std::string>& resolvedCwd);

  void setOnSelect(std::function<void(const std::string& cwd)> onSelect) {
    onSelect_ = std::move(onSelect);
  }
  void setOnOpenFolder(std::function<void()> onOpenFolder) { onOpenFolder_ = std::move(onOpenFolder); }

  [[nodiscard]] const std::vector<WorkspacePickerRow*>& rows() const noexcept { return rows_; }
  [[nodiscard]] WorkspacePickerRow* openFolderRow() const noexcept { return openFolderRow_; }
  [[nodiscard]] QWidget* column() const noexcept { return column_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  DisplayName displayName_;
  std::string defaultWorkspacePath_;
  std::optional<std::string> resolvedCwd_;
  std::function<void(const std::string&)> onSelect_;
  std::function<void()> onOpenFolder_;
  QWidget* column_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* heading_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  std::vector<WorkspacePickerRow*> rows_;
  WorkspacePickerRow* openFolderRow_ = nullptr;
};

}  // namespace brivel::app
