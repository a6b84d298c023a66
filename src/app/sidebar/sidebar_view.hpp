#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/sidebar_actions.hpp"
#include "app/core/sidebar_session.hpp"
#include "app/sidebar/sidebar_services.hpp"
#include "app_runtime/sessions/session_info.hpp"

class QAction;
class QKeyEvent;
class QLineEdit;
class QListView;
class QMenu;
class QTimer;

namespace brivel::app {

class AccountFooter;
class LongTextField;
class NewSessionRow;
class SidebarDialog;
class SidebarListModel;
class SidebarRowDelegate;

/// A main window's sidebar: the new-session row, the search field over the workspace list
/// (or the search results), and the account footer. It reads the session store's rows and
/// folders and redraws when they change; its changes go through SidebarActions and the window's
/// navigation. The highlighted row follows the window's destination. Main thread only.
class SidebarView : public QWidget {
 public:
  explicit SidebarView(SidebarServices services, QWidget* parent = nullptr);
  ~SidebarView() override;

  /// Builds the rows again from the store's list as last prepared, the preferences and the
  /// window's destination.
  void refresh();
  /// Gives `window` the keys of its session (new session, archive, pin, delete): they act
  /// wherever the focus is in it, and while this sidebar is hidden too.
  void addShortcuts(QWidget& window);

  /// The context menu of a row: a session's actions, or a workspace's (none for the default
  /// workspace and for the other rows). The caller owns it; its items do nothing once the
  /// sidebar is gone.
  [[nodiscard]] std::unique_ptr<QMenu> contextMenu(int row);
  /// Acts as a click on a row at `position` (in the row's own coordinates).
  void activateRow(int row, QPoint position = {});
  /// The dialog shown now, if any.
  [[nodiscard]] SidebarDialog* openDialog() const;

  [[nodiscard]] const SidebarListModel& model() const noexcept { return *model_; }
  [[nodiscard]] QListView* list() const noexcept { return list_; }
  [[nodiscard]] LongTextField* searchField() const noexcept { return search_; }
  [[nodiscard]] NewSessionRow* newSessionRow() const noexcept { return newSession_; }
  [[nodiscard]] AccountFooter* footer() const noexcept { return footer_; }
  /// The line between the list and the footer, in the panel's coordinates.
  [[nodiscard]] QRect footerDivider() const;
  [[nodiscard]] SidebarActions& actions() noexcept { return actions_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  /// The session keys act only while the window shows a stored session.
  void refreshShortcuts();
  void deleteActiveSessionByKey();
  /// Takes the store's list anew; only titles that changed are prepared again.
  void prepareSessions();
  [[nodiscard]] std::string workspaceName(const std::string& cwd) const;
  [[nodiscard]] std::optional<std::string> preference(const std::string& key) const;
  void setPreference(const std::string& key, const std::string& value);
  [[nodiscard]] bool isExpanded(const std::string& cwd) const;
  [[nodiscard]] int64_t now() const;

  /// Rows the keyboard stops on: headers, sessions, results and the paging controls.
  [[nodiscard]] bool isActionable(int row) const;
  /// The next row that acts after `from` going by `step` (1 or -1); -1 when there is none.
  [[nodiscard]] int nextActionableRow(int from, int step) const;
  void focusRow(int row);
  bool handleListKey(const QKeyEvent& key);
  bool handleSearchKey(const QKeyEvent& key);

  void showDialog(SidebarDialog* dialog);
  void confirmDeleteActiveSession();
  void renameSession(const runtime::SessionInfo& session);
  void renameWorkspace(const std::string& cwd);
  void confirmRemoveWorkspace(const std::string& cwd);
  void startNewSessionInWorkspace(const std::string& cwd);
  [[nodiscard]] std::optional<runtime::SessionInfo> activeRow() const;

  SidebarServices services_;
  SidebarActions actions_;
  /// The store's list, prepared when it changes, so that a keystroke neither copies a row nor
  /// cuts and folds its title again.
  std::vector<SidebarSession> sessions_;
  /// How many unpinned rows each folder asks for; kept while the workspace list shows.
  std::map<std::string, int> requestedVisibleCount_;
  /// The list shows the results of a search: the query as last refreshed has a keyword.
  bool wasSearching_ = false;

  NewSessionRow* newSession_ = nullptr;
  LongTextField* search_ = nullptr;
  QListView* list_ = nullptr;
  SidebarListModel* model_ = nullptr;
  SidebarRowDelegate* delegate_ = nullptr;
  AccountFooter* footer_ = nullptr;
  QTimer* ticker_ = nullptr;
  QPointer<SidebarDialog> dialog_;
  // Held by the window; they act only while it shows a stored session.
  std::vector<QPointer<QAction>> sessionShortcuts_;
  QPointer<QAction> deleteKey_;
  std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace brivel::app
