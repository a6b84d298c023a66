#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// How a route reaches a model: the hosted service through the signed-in account, one of the
/// user's API keys, or a command-line tool's login. Stored as "brivel", "apiKey", "cli".
enum class ModelRouteKind { brivel, apiKey, cli };

[[nodiscard]] std::string_view toString(ModelRouteKind kind);
/// The kind whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<ModelRouteKind> modelRouteKindFromString(std::string_view text);

void to_json(Json& json, ModelRouteKind kind);
void from_json(const Json& json, ModelRouteKind& kind);

}  // namespace brivel::runtime
