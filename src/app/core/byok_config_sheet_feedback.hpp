#pragma once

#include <iosfwd>
#include <string>

namespace brivel::app {

/// The key sheet's result line under the key field. A plain value.
struct BYOKConfigSheetFeedback {
  enum class Kind { valid, invalid, unverified, verifying };

  Kind kind = Kind::verifying;
  /// Shown verbatim; empty for `verifying`.
  std::string message;

  static BYOKConfigSheetFeedback valid(std::string message) { return {Kind::valid, std::move(message)}; }
  static BYOKConfigSheetFeedback invalid(std::string message) {
    return {Kind::invalid, std::move(message)};
  }
  static BYOKConfigSheetFeedback unverified(std::string message) {
    return {Kind::unverified, std::move(message)};
  }
  static BYOKConfigSheetFeedback verifying() { return {Kind::verifying, {}}; }

  [[nodiscard]] bool isInvalid() const noexcept { return kind == Kind::invalid; }

  bool operator==(const BYOKConfigSheetFeedback&) const = default;
};

/// For test failure messages.
std::ostream& operator<<(std::ostream& stream, const BYOKConfigSheetFeedback& feedback);

}  // namespace brivel::app
