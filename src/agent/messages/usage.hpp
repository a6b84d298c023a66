#pragma once

#include <cstdint>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Token counts and cost of one model call, as the provider reported them. Nothing is derived
/// or checked: `totalTokens` and `cost.total` hold what the producer gave. `Usage{}` is the
/// all-zero usage. A plain value.
struct Usage {
  /// The money side of a usage record, in the unit of the model's prices.
  struct Cost {
    double input = 0.0;
    double output = 0.0;
    double cacheRead = 0.0;
    double cacheWrite = 0.0;
    double total = 0.0;

    // Floating-point comparison: 0.0 equals -0.0, and a NaN amount equals nothing.
    bool operator==(const Cost&) const = default;
  };

  int64_t input = 0;
  int64_t output = 0;
  int64_t cacheRead = 0;
  int64_t cacheWrite = 0;
  int64_t totalTokens = 0;
  Cost cost;

  bool operator==(const Usage&) const = default;
};

// Every member is required on reading; a non-finite amount cannot be written.
void to_json(Json& json, const Usage::Cost& cost);
void from_json(const Json& json, Usage::Cost& cost);
void to_json(Json& json, const Usage& usage);
void from_json(const Json& json, Usage& usage);

}  // namespace brivel::agent
