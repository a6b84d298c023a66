#pragma once

#include "app_runtime/support/main_executor.hpp"

class QObject;

namespace brivel::app {

/// A MainExecutor that runs its tasks on `context`'s thread through Qt's event loop; tasks
/// posted after `context` is gone are dropped.
[[nodiscard]] runtime::MainExecutor qtMainExecutor(QObject* context);

}  // namespace brivel::app
