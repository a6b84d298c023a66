#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http_header.hpp"

namespace brivel::agent {

/// A provider's extra headers overlaid by a model's own: a header the model names (in any
/// letter case) takes the model's value, at the place of the provider's. Pure.
[[nodiscard]] std::vector<platform::HttpHeader> mergeModelHeaders(
    const std::map<std::string, std::string>& extra,
    const std::optional<std::map<std::string, std::string>>& fromModel);

}  // namespace brivel::agent
