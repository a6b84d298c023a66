/*
 * Runs key checks on a background worker and passes each result to the main executor. verify()
 * queues the check, and validator() wraps it as a plain function; the checks share one
 * cancellation signal, which the destructor raises.
 */
#include "app/core/key_verifier.hpp"

#include <utility>

#include "app_runtime/accounts/validate_key.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::app {

KeyVerifier::KeyVerifier(std::shared_ptr<platform::HttpClient> http, runtime::MainExecutor main)
    : http_(std::move(http)),
      main_(std::move(main)),
      cancellation_(std::make_shared<platform::CancellationSignal>()) {}

// This body runs before the members are destroyed, so the signal is raised before worker_ joins
// its thread.
KeyVerifier::~KeyVerifier() { cancellation_->cancel(); }

void KeyVerifier::verify(runtime::APIKeyProvider provider, std::string key,
                         std::optional<std::string> baseUrl,
                         std::function<void(runtime::APIKeyValidation)> done) {
  worker_.post([http = http_, main = main_, signal = cancellation_, provider,
                key = std::move(key), baseUrl = std::move(baseUrl), done = std::move(done)] {
    auto result = runtime::validateKey(provider, key, baseUrl, *http, *signal);
    // Nothing ties this call to the verifier's life, so done must itself guard whatever it
    // captures.
    main.post([done, result = std::move(result)] { done(result); });
  });
}

KeyValidator KeyVerifier::validator() {
  return [this](runtime::APIKeyProvider provider, std::string key,
                std::optional<std::string> baseUrl,
                std::function<void(runtime::APIKeyValidation)> done) {
    verify(provider, std::move(key), std::move(baseUrl), std::move(done));
  };
}

}  // namespace brivel::app
