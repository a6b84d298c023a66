/*
 * Builds keychain errors through named factories, each of which pairs a kind with its status and
 * text. The constructor is private, so callers go through them and a kind cannot end up with
 * another kind's status.
 */
#include "platform/keychain/keychain_error.hpp"

#include <fmt/format.h>

namespace brivel::platform {

KeychainError::KeychainError(Operation operation, Kind kind, std::optional<int32_t> status,
                             const std::string& description)
    : std::runtime_error(description), operation_(operation), kind_(kind), status_(status) {}

KeychainError KeychainError::serviceUnavailable(Operation operation, std::string_view detail) {
  return {operation, Kind::serviceUnavailable, kStatusNotAvailable,
          fmt::format("the Secret Service (org.freedesktop.secrets) is not available: {}", detail)};
}

KeychainError KeychainError::locked(Operation operation) {
  return {operation, Kind::locked, kStatusInteractionNotAllowed,
          "the keyring is locked; unlock it and try again"};
}

KeychainError KeychainError::nonDataItem() {
  return {Operation::read, Kind::nonDataItem, std::nullopt, "the item holds no readable data"};
}

// The detail is copied because it may view a message that is freed while the exception unwinds the
// stack.
KeychainError KeychainError::failed(Operation operation, std::string_view detail) {
  return {operation, Kind::failed, kStatusIOFailure, std::string(detail)};
}

}  // namespace brivel::platform
