#pragma once

#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// The signed-in user as the app shows it. A plain value.
struct MeUserDTO {
  std::string id;
  std::optional<std::string> email;

  bool operator==(const MeUserDTO&) const = default;
};

/// {"id", "email"}: "email" only when present; reading requires "id" and takes a missing or
/// null "email" as none.
void to_json(Json& json, const MeUserDTO& user);
void from_json(const Json& json, MeUserDTO& user);

}  // namespace brivel::runtime
