#pragma once

#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// What creating a session gives back: the new session's id. A plain value.
struct CreateSessionResult {
  std::string sessionId;
};

/// Needs the string member "sessionId" (missing: keyNotFound; null: valueNotFound; another
/// type: typeMismatch); other members are ignored.
void from_json(const Json& json, CreateSessionResult& result);

}  // namespace brivel::runtime
