#pragma once

#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

namespace brivel::app {

/// What the app says of itself: its version and build, each absent when the build did not
/// set it.
struct AppVersionInfo {
  std::optional<std::string> version;
  std::optional<std::string> build;
};

/// The General tab: read-only, it shows the default workspace folder (selectable, shortened
/// in the middle) and the app's version and build. It never creates the folder.
class GeneralSettingsView : public QWidget {
 public:
  GeneralSettingsView(const std::filesystem::path& home, const AppVersionInfo& versionInfo,
                      QWidget* parent = nullptr);
};

}  // namespace brivel::app
