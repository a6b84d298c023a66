#pragma once

#include <string_view>

#include "agent/ai/model.hpp"

namespace brivel::agent {

// Events store whole model records in clear in the event log. Routes must never put a
// credential in a model's headers, but one that slips in (an "Authorization" or "x-api-key"
// header of a custom endpoint) would otherwise sit in every session file; the event coders
// write such header values as kRedactedHeaderValue instead.

/// The text written in place of a credential header's value.
inline constexpr std::string_view kRedactedHeaderValue = "[redacted]";

/// True for header names that carry credentials, compared without regard to ASCII case and with
/// '_' taken for '-'.
[[nodiscard]] bool isCredentialHeaderName(std::string_view name);

/// The model with the value of every credential header replaced by kRedactedHeaderValue;
/// every other field, and every other header, unchanged.
[[nodiscard]] Model withCredentialHeadersRedacted(Model model);

}  // namespace brivel::agent
