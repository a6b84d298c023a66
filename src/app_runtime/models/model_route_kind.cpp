/*
 * Converts route kinds to and from their stored text. The switch is the one place that spells the
 * texts; parsing compares against its results, and the JSON functions go through both.
 */
#include "app_runtime/models/model_route_kind.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::runtime {

std::string_view toString(ModelRouteKind kind) {
  switch (kind) {
    case ModelRouteKind::brivel:
      return "brivel";
    case ModelRouteKind::apiKey:
      return "apiKey";
    case ModelRouteKind::cli:
      return "cli";
  }
  return "brivel";
}

std::optional<ModelRouteKind> modelRouteKindFromString(std::string_view text) {
  // A new kind must be added to this list as well as to the switch, or its text will not parse
  // back.
  for (const auto kind : {ModelRouteKind::brivel, ModelRouteKind::apiKey, ModelRouteKind::cli}) {
    if (text == toString(kind)) return kind;
  }
  return std::nullopt;
}

void to_json(Json& json, ModelRouteKind kind) { json = std::string(toString(kind)); }

void from_json(const Json& json, ModelRouteKind& kind) {
  const auto text = platform::decodeString(json);
  const auto parsed = modelRouteKindFromString(text);
  if (!parsed) platform::throwUnknownCase("ModelRouteKind", text);
  kind = *parsed;
}

}  // namespace brivel::runtime
