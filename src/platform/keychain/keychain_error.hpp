#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::platform {

/// Why a Keychain operation failed. Carries the operation, the kind of failure, a numeric
/// status and a description that is what(). Statuses reuse the numbers the macOS keychain
/// gives for the same conditions, so that texts built from them read alike on every platform.
/// The description never holds item data.
class KeychainError final : public std::runtime_error {
 public:
  enum class Operation { read, update, add, remove, list };
  enum class Kind {
    /// No secret store answers on this machine (no Secret Service on the session bus).
    serviceUnavailable,
    /// The item or the keyring it would go into is locked and cannot be opened without a user.
    locked,
    /// The item exists but its data cannot be had.
    nonDataItem,
    /// Any other failure of the store.
    failed
  };

  /// errSecNotAvailable: no keychain is available.
  static constexpr int32_t kStatusNotAvailable = -25291;
  /// errSecInteractionNotAllowed: a locked keychain that may not prompt.
  static constexpr int32_t kStatusInteractionNotAllowed = -25308;
  /// errSecIO: any other failure of the store.
  static constexpr int32_t kStatusIOFailure = -36;

  static KeychainError serviceUnavailable(Operation operation, std::string_view detail);
  static KeychainError locked(Operation operation);
  static KeychainError nonDataItem();
  static KeychainError failed(Operation operation, std::string_view detail);

  [[nodiscard]] Operation operation() const noexcept { return operation_; }
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The status of the failure; absent for nonDataItem, where the lookup itself succeeded.
  [[nodiscard]] std::optional<int32_t> status() const noexcept { return status_; }

 private:
  KeychainError(Operation operation, Kind kind, std::optional<int32_t> status,
                const std::string& description);

  Operation operation_;
  Kind kind_;
  std::optional<int32_t> status_;
};

}  // namespace brivel::platform
