#pragma once

#include <optional>
#include <string>

#include "app_runtime/support/observable.hpp"

namespace brivel::app {

/// The app's start-up state as the windows show it: whether start-up has finished, and the
/// failures that belong to no one service (start-up, the credentials hand-off, the app itself:
/// default workspace and deep links). Each text is a fixed prefix ending in ": " and a detail.
/// Main thread only.
struct AppStatus {
  runtime::Observable<bool> ready{false};
  runtime::Observable<std::optional<std::string>> bootstrapError;
  runtime::Observable<std::optional<std::string>> credentialError;
  runtime::Observable<std::optional<std::string>> appError;
};

}  // namespace brivel::app
