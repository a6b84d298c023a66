#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/key_validator.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::app {

/// Runs key checks on a worker of its own, one at a time, and reports each on the main
/// thread. Owned by the composition root; verify() is called on the main thread. Destroying
/// it cancels the check in flight, so the join is prompt.
class KeyVerifier {
 public:
  KeyVerifier(std::shared_ptr<platform::HttpClient> http, runtime::MainExecutor main);
  ~KeyVerifier();

  KeyVerifier(const KeyVerifier&) = delete;
  KeyVerifier& operator=(const KeyVerifier&) = delete;

  void verify(runtime::APIKeyProvider provider, std::string key,
              std::optional<std::string> baseUrl,
              std::function<void(runtime::APIKeyValidation)> done);

  /// verify() as a KeyValidator; the verifier must outlive its use.
  [[nodiscard]] KeyValidator validator();

 private:
  std::shared_ptr<platform::HttpClient> http_;
  runtime::MainExecutor main_;
  std::shared_ptr<platform::CancellationSignal> cancellation_;
  // Last, so its thread is joined before the state above goes.
  runtime::BackgroundQueue worker_;
};

}  // namespace brivel::app
