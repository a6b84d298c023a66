/*
 * Reads the session id out of JSON; if the lookup throws, `result` stays unchanged.
 */
#include "app_runtime/sessions/create_session_result.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void from_json(const Json& json, CreateSessionResult& result) {
  result.sessionId = platform::required<std::string>(json, "sessionId");
}

}  // namespace brivel::runtime
