#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_runtime/sessions/session.hpp"

namespace brivel::app {

/// The starts of live sessions under way, shared by every window of the app. A session asked
/// to start while its start is under way joins that start instead of installing a second
/// harness over the same stored session. Main thread only.
class SessionStarts {
 public:
  /// Whether the start succeeded; a failure is in the session's `error`.
  using Outcome = std::function<void(bool started)>;

  SessionStarts() : self_(std::make_shared<SessionStarts*>(this)) {}
  ~SessionStarts();
  SessionStarts(const SessionStarts&) = delete;
  SessionStarts& operator=(const SessionStarts&) = delete;

  /// Starts `session` with `options` unless it has started (then `outcome` runs at once with
  /// true) or is starting (then `outcome` waits for that start, and `options` is not used).
  void start(const std::shared_ptr<runtime::Session>& session, runtime::SessionStartOptions options,
             Outcome outcome = {});
  [[nodiscard]] bool isStarting(const std::string& sessionId) const;

 private:
  struct Pending {
    std::shared_ptr<runtime::Session> session;
    std::vector<Outcome> waiters;
  };
  void finish(const std::string& sessionId);

  std::map<std::string, Pending> pending_;
  /// Lets a start that ends after this object is gone see that it is gone.
  std::shared_ptr<SessionStarts*> self_;
};

}  // namespace brivel::app
