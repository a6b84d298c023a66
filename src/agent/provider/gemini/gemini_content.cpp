/*
 * Converts a conversation turn to and from JSON, leaving each part to GeminiPart's own
 * conversions.
 */
#include "agent/provider/gemini/gemini_content.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const GeminiContent& content) {
  // Starting from a fresh object drops whatever `json` held before.
  json = Json::object();
  platform::setIfPresent(json, "role", content.role);
  platform::set(json, "parts", content.parts);
}

void from_json(const Json& json, GeminiContent& content) {
  platform::requireObject(json);
  content.role = platform::optional<std::string>(json, "role");
  content.parts = platform::valueOr<std::vector<GeminiPart>>(json, "parts", {});
}

}  // namespace brivel::agent
