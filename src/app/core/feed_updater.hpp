#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/updater_controller.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::app {

/// The update mechanism: reads a configured feed, a JSON object whose "version" names the
/// newest release, and tells which version it offers. Without a feed it checks nothing. It
/// never downloads or runs a release; installing one stays the user's act.
class FeedUpdater final : public UpdaterController {
 public:
  /// The most of a feed that is read.
  static constexpr std::size_t kMaxFeedBytes = 64 * 1024;

  FeedUpdater(std::optional<std::string> feedUrl, std::string currentVersion,
              std::shared_ptr<platform::HttpClient> http, runtime::MainExecutor main);
  ~FeedUpdater() override;

  /// Checks once when a feed is configured.
  void startUpdater() override;
  /// Reads the feed off the main thread; the result arrives through offeredVersion().
  void checkForUpdates() override;

  /// A version newer than this build's that the feed offers; none until a check finds one.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& offeredVersion() const {
    return state_->offeredVersion;
  }
  /// How many checks have ended, with an answer or a failure.
  [[nodiscard]] const runtime::Observable<int>& completedChecks() const {
    return state_->completedChecks;
  }
  /// Why the last check failed, or none.
  [[nodiscard]] const runtime::Observable<std::optional<std::string>>& lastError() const {
    return state_->lastError;
  }

 private:
  struct State {
    runtime::Observable<std::optional<std::string>> offeredVersion;
    runtime::Observable<std::optional<std::string>> lastError;
    runtime::Observable<int> completedChecks{0};
  };

  std::optional<std::string> feedUrl_;
  std::string currentVersion_;
  std::shared_ptr<platform::HttpClient> http_;
  runtime::MainExecutor main_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Last, so its thread is joined before the state above goes.
  runtime::BackgroundQueue queue_;
};

}  // namespace brivel::app
