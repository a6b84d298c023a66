#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One way of reaching models: a wire protocol at one endpoint, with one provider's
/// credentials, fixed extra headers, an optional prompt-caching directive and whether the
/// endpoint reports each call's cost. The app's route table holds these and builds `Model`
/// values from them. A plain value, hashable so that it can key a set or map.
struct RouteSpec {
  /// The key of the route in the app's route table.
  std::string route{};
  /// Becomes the model's `api`.
  std::string api{};
  /// Becomes the model's `baseUrl`.
  std::string baseUrl{};
  /// Becomes the model's `provider`.
  std::string authProvider{};
  /// Becomes the model's `headers`, which is then always present. Never a credential: the
  /// model's headers are stored in clear in the event log.
  std::map<std::string, std::string> headers{};
  std::optional<std::string> promptCaching{};
  bool costReportedByServer = false;

  /// Every field equal; texts by canonical equivalence, an absent directive never equals an
  /// empty one.
  friend bool operator==(const RouteSpec& left, const RouteSpec& right);
};

void to_json(Json& json, const RouteSpec& spec);
/// Every member but "promptCaching" is required, "headers" included; nothing is defaulted.
void from_json(const Json& json, RouteSpec& spec);

/// A hash consistent with RouteSpec equality.
[[nodiscard]] std::size_t hashValue(const RouteSpec& spec);

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::RouteSpec> {
  [[nodiscard]] std::size_t operator()(const brivel::agent::RouteSpec& spec) const {
    return brivel::agent::hashValue(spec);
  }
};
