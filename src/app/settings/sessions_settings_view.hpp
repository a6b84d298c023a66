#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/sidebar_actions.hpp"

class QMessageBox;
class QScrollArea;

namespace brivel::runtime {
class Preferences;
class SessionStore;
struct SessionInfo;
}  // namespace brivel::runtime

namespace brivel::app {

struct WorkspaceArchiveGroup;

/// What the Sessions tab reads and changes.
struct SessionsSettingsServices {
  std::shared_ptr<runtime::SessionStore> store;
  /// Holds the user's names of workspace folders; none shows every folder by its own name.
  std::shared_ptr<const runtime::Preferences> preferences;
  std::string defaultWorkspacePath;
  /// Milliseconds since the epoch; none reads the clock.
  std::function<int64_t()> now;
};

/// The Sessions tab: how many sessions are active, and the archived ones grouped by workspace,
/// each restored with "Unarchive" or deleted after a confirmation, or all deleted at once. It
/// keeps no rows of its own: it is rebuilt from the session store whenever the store's rows
/// change, and its buttons write through the store, stopping a live run first.
class SessionsSettingsView : public QWidget {
 public:
  explicit SessionsSettingsView(SessionsSettingsServices services, QWidget* parent = nullptr);
  ~SessionsSettingsView() override;

  /// The delete question that is up, if any.
  [[nodiscard]] QMessageBox* confirmation() const;

 private:
  void render();
  [[nodiscard]] QWidget* makeGroupRows(const WorkspaceArchiveGroup& group, int64_t now,
                                       QWidget* parent);
  [[nodiscard]] QWidget* makeRow(const runtime::SessionInfo& session, int64_t now, QWidget* parent);
  [[nodiscard]] std::string workspaceName(const std::string& cwd) const;
  void confirmDelete(const std::string& sessionId, const std::string& title);
  void confirmDeleteAll();
  /// Asks `question`; `onConfirm` runs when the destructive button `confirmText` is chosen.
  void ask(const QString& question, const QString& detail, const QString& confirmText,
           std::function<void()> onConfirm);

  SessionsSettingsServices services_;
  SidebarActions actions_;
  std::uint64_t rowsToken_ = 0;
  QScrollArea* scroll_ = nullptr;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace brivel::app
