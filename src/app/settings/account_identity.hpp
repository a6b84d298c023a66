#pragma once

#include <optional>
#include <string>

#include "app_runtime/accounts/me_user_dto.hpp"

namespace brivel::app {

/// The name the Account tab gives the signed-in user: the e-mail's first non-empty piece
/// around "@", each of its white-space separated words with a capital first letter and the
/// rest in lower case ("john.doe" gives "John.doe"); "Brivel" without a user, an e-mail or a
/// piece.
[[nodiscard]] std::string identityTitle(const std::optional<runtime::MeUserDTO>& user);

}  // namespace brivel::app
