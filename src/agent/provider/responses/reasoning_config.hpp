#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How hard a Responses model reasons, written as its text.
enum class ResponsesReasoningEffort { none, low, medium, high };

[[nodiscard]] std::string_view toString(ResponsesReasoningEffort effort);

/// Whether and how a Responses model summarises its reasoning, written as its text.
enum class ReasoningSummary { automatic, concise, detailed };

/// "auto" for `automatic`, which C++ reserves.
[[nodiscard]] std::string_view toString(ReasoningSummary summary);

/// The "reasoning" object of a Responses request. Written only; a plain value.
struct ReasoningConfig {
  std::optional<ResponsesReasoningEffort> effort;
  std::optional<ReasoningSummary> summary;

  bool operator==(const ReasoningConfig&) const = default;
};

/// {"effort","summary"}, each only when present: a config with neither is {}.
void to_json(Json& json, const ReasoningConfig& config);

}  // namespace brivel::agent
