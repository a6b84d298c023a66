#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brivel::agent {

struct Model;

/// Gives the API key of a summary request's model, or none; may throw, and the request then
/// fails with that error. Called on the thread that makes the request.
using ModelKeyResolver = std::function<std::optional<std::string>(const Model& model)>;

}  // namespace brivel::agent
