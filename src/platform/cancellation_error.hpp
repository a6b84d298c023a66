#pragma once

#include <exception>

namespace brivel::platform {

/// The error of an operation stopped because its CancellationSignal fired. It is deliberately
/// not derived from any engine error type, so a handler that catches engine errors never
/// swallows a cancellation by accident. Thrown by CancellationSignal::throwIfCancelled and by
/// every blocking wait that watches a signal, and by the transcript's text layout when the
/// render engine that asked for it is stopped.
class CancellationError final : public std::exception {
 public:
  CancellationError() noexcept = default;

  [[nodiscard]] const char* what() const noexcept override;
};

}  // namespace brivel::platform
