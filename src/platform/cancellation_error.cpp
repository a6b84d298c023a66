/*
 * Returns a string literal, so reading the message allocates nothing.
 */
#include "platform/cancellation_error.hpp"

namespace brivel::platform {

const char* CancellationError::what() const noexcept { return "The operation was cancelled."; }

}  // namespace brivel::platform
