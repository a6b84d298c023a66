#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The transport a request asks its provider for; providers that offer only one ignore it.
/// Stored as its exact, case-sensitive text; `automatic` is "auto", which C++ reserves.
enum class Transport { sse, websocket, websocketCached, automatic };

[[nodiscard]] std::string_view toString(Transport value);
/// The case whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<Transport> transportFromString(std::string_view text);

void to_json(Json& json, Transport value);
/// Any value other than one of the texts is refused; there is no fallback.
void from_json(const Json& json, Transport& value);

}  // namespace brivel::agent
