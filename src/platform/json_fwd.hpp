#pragma once

#include <nlohmann/json_fwd.hpp>

namespace brivel {

/// The JSON document type of the whole project. Ordered, so that records write their members
/// in declaration order and stored documents read the way their writers laid them out.
using Json = nlohmann::ordered_json;

}  // namespace brivel
