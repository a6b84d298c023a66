#pragma once

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QListView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/session/session_create_options.hpp"
#include "app/core/app_destination.hpp"
#include "app/platform/with_application.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/iso8601.hpp"

// A sidebar over a real session store on a session library in a scratch folder, with a
// window's destination the test holds and the store's main thread drained by hand.
namespace brivel::app::sidebar_testing {

using runtime::session_testing::SessionFixture;

constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kMinute = 60'000;

struct SidebarFixture : testing::WithApplication {
  SessionFixture session;
  std::string home = (session.scratch.path() / "home" / "brivel-workspace").string();
  std::shared_ptr<runtime::Preferences> preferences =
      std::make_shared<runtime::Preferences>(session.scratch.path() / "preferences.json");
  std::shared_ptr<runtime::SessionStore> store =
      runtime::SessionStore::create(session.bindings(), session.main.executor(), session.models());
  AppDestination destination = AppDestination::welcome();
  std::vector<OpenWindowTarget> openedWindows;
  int settingsOpened = 0;
  std::unique_ptr<SidebarView> sidebar;

  explicit SidebarFixture(std::vector<runtime::session_testing::CannedReply> replies = {
                              runtime::session_testing::messagesReply("Done.")})
      : session(std::move(replies)) {}

  /// A stored session in `cwd`, `minutesAgo` old; its id.
  std::string addSession(const std::string& cwd, std::optional<std::string> title,
                         int64_t minutesAgo, bool pinned = false, bool archived = false) {
    auto metadata =
        session.library->create(agent::SessionCreateOptions{cwd, {}, {}, {}}).metadata;
    metadata.name = std::move(title);
    // The library stamps a new session with the clock; the test's ages go into its manifest.
    const auto manifest = std::filesystem::path(*metadata.filePath) / "manifest.json";
    auto document = nlohmann::json::parse(std::ifstream(manifest));
    document["timestamp"] = platform::formatIso8601Seconds(kNow - minutesAgo * kMinute);
    std::ofstream(manifest) << document.dump();
    metadata.pinned = pinned;
    metadata.archived = archived;
    session.library->updateMetadata(metadata);
    return metadata.id;
  }

  /// Loads the store and makes the sidebar.
  void show(int width = 280, int height = 720) {
    bool loaded = false;
    store->reload([&] { loaded = true; });
    session.waitFor([&] { return loaded; }, "the store's rows");
    SidebarServices services;
    services.store = store;
    services.preferences = preferences;
    services.defaultWorkspacePath = home;
    services.destination = [this] { return destination; };
    services.navigate = [this](const AppDestination& next) {
      destination = next;
      sidebar->refresh();
    };
    services.openWindow = [this](const OpenWindowTarget& target) { openedWindows.push_back(target); };
    services.openSettings = [this] { ++settingsOpened; };
    services.now = [] { return kNow; };
    sidebar = std::make_unique<SidebarView>(std::move(services));
    sidebar->addShortcuts(*sidebar);
    sidebar->resize(width, height);
    sidebar->show();
    QCoreApplication::processEvents();
  }

  /// The rows' texts, in order.
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& row : sidebar->model().rows()) result.push_back(row.text);
    return result;
  }

  /// The index of the first row whose text is `text`; -1 without one.
  [[nodiscard]] int rowOf(const std::string& text) const {
    const auto& rows = sidebar->model().rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
      if (rows[index].text == text) return static_cast<int>(index);
    }
    return -1;
  }

  /// Clicks the middle of a row with the mouse.
  void click(int row) {
    auto* list = sidebar->list();
    list->scrollTo(sidebar->model().index(row));
    const auto rect = list->visualRect(sidebar->model().index(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(20, 0));
  }

  /// Drains the store's main queue until `isDone` holds.
  void waitFor(const std::function<bool()>& isDone, const char* what) {
    session.waitFor(isDone, what);
  }
};

}  // namespace brivel::app::sidebar_testing
