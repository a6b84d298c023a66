/*
 * Converts a user to and from JSON; reading requires the id, while a missing email is accepted and
 * left out again when writing.
 */
#include "app_runtime/accounts/me_user_dto.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void to_json(Json& json, const MeUserDTO& user) {
  json = Json::object();
  platform::set(json, "id", user.id);
  platform::setIfPresent(json, "email", user.email);
}

void from_json(const Json& json, MeUserDTO& user) {
  platform::requireObject(json);
  user.id = platform::required<std::string>(json, "id");
  user.email = platform::optional<std::string>(json, "email");
}

}  // namespace brivel::runtime
