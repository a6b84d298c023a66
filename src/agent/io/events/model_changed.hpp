#pragma once

#include <optional>

#include "agent/ai/model.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `modelChanged` event: the session's model changed. Holds both
/// complete model records. The harness always fills `from`; records read from elsewhere may
/// lack it. A plain value.
struct ModelChanged {
  std::optional<Model> from;
  Model to;

  bool operator==(const ModelChanged&) const = default;
};

void to_json(Json& json, const ModelChanged& payload);
void from_json(const Json& json, ModelChanged& payload);

}  // namespace brivel::agent
