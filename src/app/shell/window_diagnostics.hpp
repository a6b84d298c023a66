#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brivel::runtime {
class ModelCatalog;
class Session;
class SessionStore;
}  // namespace brivel::runtime

namespace brivel::app {

class MainWindow;

/// Keeps one main window's diagnostics in step with the sources that are not the app's status:
/// the model catalogue's last error, the session library's listing problems, and the runtime
/// and resource problems of the session the window shows. Owned beside its window by the app's
/// windows; main thread only.
class WindowDiagnostics {
 public:
  /// Borrows `window`, which outlives this object.
  WindowDiagnostics(MainWindow& window, std::shared_ptr<runtime::ModelCatalog> catalog,
                    std::shared_ptr<runtime::SessionStore> store);
  ~WindowDiagnostics();
  WindowDiagnostics(const WindowDiagnostics&) = delete;
  WindowDiagnostics& operator=(const WindowDiagnostics&) = delete;

  /// Follows `session` (none on the welcome screen) in place of the one followed before.
  void follow(std::shared_ptr<runtime::Session> session);
  /// Why the window's last prompt made no session; none once a prompt goes out.
  void setCreateFailure(std::optional<std::string> failure);

 private:
  void stopFollowing();
  void publish();

  MainWindow& window_;
  std::shared_ptr<runtime::ModelCatalog> catalog_;
  std::shared_ptr<runtime::SessionStore> store_;
  std::shared_ptr<runtime::Session> session_;
  std::optional<std::string> createFailure_;
  std::uint64_t catalogToken_ = 0;
  std::uint64_t storeToken_ = 0;
  std::uint64_t runtimeToken_ = 0;
  std::uint64_t resourcesToken_ = 0;
};

}  // namespace brivel::app
