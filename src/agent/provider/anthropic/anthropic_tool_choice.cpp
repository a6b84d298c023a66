/*
 * Maps a tool choice to and from a tagged JSON object. Writing visits the stored variant; reading
 * compares the tag and calls the matching factory.
 */
#include "agent/provider/anthropic/anthropic_tool_choice.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Has one overload for each alternative of Storage, so a new alternative without one does not
// compile. The const calls can still write, because the member is a reference.
struct TypeWriter {
  Json& json;
  void operator()(const AnthropicToolChoice::Auto&) const { json["type"] = "auto"; }
  void operator()(const AnthropicToolChoice::Any&) const { json["type"] = "any"; }
  void operator()(const AnthropicToolChoice::None&) const { json["type"] = "none"; }
  void operator()(const AnthropicToolChoice::Tool& tool) const {
    json["type"] = "tool";
    platform::set(json, "name", tool.name);
  }
};

}  // namespace

void to_json(Json& json, const AnthropicToolChoice& choice) {
  json = Json::object();
  std::visit(TypeWriter{json}, choice.storage());
}

void from_json(const Json& json, AnthropicToolChoice& choice) {
  platform::requireObject(json);
  const auto type = platform::required<std::string>(json, "type");
  if (type == "auto") {
    choice = AnthropicToolChoice::autoChoice();
    return;
  }
  if (type == "any") {
    choice = AnthropicToolChoice::any();
    return;
  }
  if (type == "none") {
    choice = AnthropicToolChoice::none();
    return;
  }
  if (type == "tool") {
    // The name is read only for this tag, and a missing one throws before the choice is changed.
    choice = AnthropicToolChoice::tool(platform::required<std::string>(json, "name"));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown AnthropicToolChoice type: " + type)
      .within("type");
}

}  // namespace brivel::agent
