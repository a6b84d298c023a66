#pragma once

#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How a Responses model may use the tools; written as a bare JSON string.
enum class ToolChoice { automatic, none, required };

/// "auto" for `automatic`, which C++ reserves.
[[nodiscard]] std::string_view toString(ToolChoice choice);

void to_json(Json& json, ToolChoice choice);

}  // namespace brivel::agent
