#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What compaction a compact command asks for: automatic, or manual with optional custom
/// instructions for the summary. Manual without instructions acts like automatic but stays a
/// different value, and an empty instruction text differs from none. A plain value.
class CompactRequest {
 public:
  enum class Kind { automatic, manual };

  static CompactRequest automatic() { return {}; }
  static CompactRequest manual(std::optional<std::string> instructions = std::nullopt) {
    return CompactRequest(Kind::manual, std::move(instructions));
  }

  /// An automatic request; exists so that readers can fill a value in place.
  CompactRequest() = default;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The custom instructions of a manual request; always absent for an automatic one.
  [[nodiscard]] const std::optional<std::string>& instructions() const noexcept {
    return instructions_;
  }

  /// Same case and, for manual, canonically equivalent instructions (absent equals absent).
  friend bool operator==(const CompactRequest& left, const CompactRequest& right);

 private:
  CompactRequest(Kind kind, std::optional<std::string> instructions)
      : kind_(kind), instructions_(std::move(instructions)) {}

  Kind kind_ = Kind::automatic;
  std::optional<std::string> instructions_;
};

void to_json(Json& json, const CompactRequest& request);
void from_json(const Json& json, CompactRequest& request);

}  // namespace brivel::agent
