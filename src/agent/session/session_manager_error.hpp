#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// A session manager operation named an entry that the session does not hold. Carries the
/// entry id; what() is the text a user sees.
class SessionManagerError final : public std::runtime_error {
 public:
  enum class Kind { entryNotFound };

  static SessionManagerError entryNotFound(std::string_view entryId);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& entryId() const noexcept { return entryId_; }

 private:
  SessionManagerError(Kind kind, std::string entryId, const std::string& text);

  Kind kind_;
  std::string entryId_;
};

}  // namespace brivel::agent
