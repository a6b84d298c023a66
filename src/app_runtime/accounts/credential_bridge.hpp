#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app_runtime/accounts/backend_session.hpp"
#include "app_runtime/accounts/credential_value.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {

/// Keeps the signed-in account's tokens in "<global>/auth/credentials.json" (a JSON object
/// from provider id to credential), as the OAuth credential of "brivel", for other programs
/// that share the global directory. Each change is one read-modify-write of the whole file
/// under an exclusive lock on ".credentials.refresh.lock" beside it, ending in an atomic
/// replace; the file is owner-only from the moment its bytes exist.
///
/// One per process, owned by the composition root through a shared_ptr. Used on the main
/// thread; the file work, lock wait included, runs on a worker, and the wait for another
/// holder of the lock is bounded. Nothing throws: `done` receives whether the change was made
/// and a failure leaves its text in lastError().
class CredentialBridge : public std::enable_shared_from_this<CredentialBridge> {
 public:
  /// The end of a change, on the main thread: true when the file holds it.
  using Completion = std::function<void(bool succeeded)>;

  /// How long a change waits for another holder of the lock before it fails.
  static constexpr std::chrono::milliseconds kDefaultLockTimeout = std::chrono::seconds(5);

  [[nodiscard]] static std::shared_ptr<CredentialBridge> create(
      std::filesystem::path globalDir, MainExecutor main,
      std::chrono::milliseconds lockTimeout = kDefaultLockTimeout);

  CredentialBridge(const CredentialBridge&) = delete;
  CredentialBridge& operator=(const CredentialBridge&) = delete;

  /// "CredentialBridge failed to <operation>: <description>" of the last failure, until a
  /// successful write.
  [[nodiscard]] const Observable<std::optional<std::string>>& lastError() const {
    return lastError_;
  }

  /// Writes the session as the "brivel" entry, its expiry truncated to whole seconds; no
  /// session removes the entry.
  void setBrivelSession(const std::optional<BackendSession>& session, Completion done = {});
  /// Removes the provider's entry; the file is rewritten (created empty) even without one.
  void removeCredential(const std::string& provider, Completion done = {});

 private:
  CredentialBridge(std::filesystem::path globalDir, MainExecutor main,
                   std::chrono::milliseconds lockTimeout);

  using Credentials = std::map<std::string, CredentialValue>;
  using Change = std::function<void(Credentials& credentials)>;
  void mutate(Change change, Completion done);
  void recordOutcome(const std::optional<std::string>& failure, const Completion& done);

  const std::filesystem::path globalDir_;
  MainExecutor main_;
  const std::chrono::milliseconds lockTimeout_;
  Observable<std::optional<std::string>> lastError_;
  // Last, so its thread is joined before the state above goes.
  BackgroundQueue worker_;
};

}  // namespace brivel::runtime
