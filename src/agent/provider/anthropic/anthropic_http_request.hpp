#pragma once

#include <string_view>

#include "agent/provider/anthropic/anthropic_call.hpp"
#include "agent/provider/anthropic/anthropic_request_encoder.hpp"
#include "platform/http/http_request.hpp"

namespace brivel::agent {

/// The API version every request names.
inline constexpr std::string_view anthropicVersion = "2023-06-01";

/// The HTTP request of one call: POST to the base URL (trailing "/" removed) + "/messages",
/// with "Content-Type", "Accept", "x-api-key" and "anthropic-version", then the call's extra
/// headers, and the request as JSON, written by `encoder`. An extra header may replace "Content-Type" or "Accept"
/// (names compared without regard to case) but never the key or the version header: those are
/// dropped, since headers that come with a model record must not redirect or replace the
/// credential. Ends the reply after 60 seconds without a byte, however long it runs.
///
/// Throws AgentError::providerInvalid, before anything is sent, when the key would travel in
/// the clear (a base URL that is neither https nor http to a loopback address: 127.0.0.0/8,
/// ::1 or localhost) or when a header name or value could not be sent as it is (a line break or
/// NUL in it). Throws platform::JsonEncodingError when the body cannot be written.
[[nodiscard]] platform::HttpRequest makeAnthropicHttpRequest(const AnthropicCall& call,
                                                                AnthropicRequestEncoder& encoder);

}  // namespace brivel::agent
