#pragma once

#include "agent/provider/responses/responses_call.hpp"
#include "platform/http/http_request.hpp"

namespace brivel::agent {

/// The HTTP request of one call: POST to the base URL (trailing "/" removed) + "/responses",
/// with "Authorization: Bearer <token>" (when the endpoint sends one), "Content-Type" and
/// "Accept", then the endpoint's headers, which replace those of the same name (compared
/// without regard to case) except "Authorization": headers that come with a model record
/// must not replace or redirect the credential. The body is the request as compact JSON.
/// Ends the reply after 300 seconds without a byte, however long it runs.
///
/// Throws AgentError::providerInvalid, before anything is sent, when the body cannot be
/// written ("request encode: ..."), when the token would travel in the clear (a base URL that
/// is neither https nor http to a loopback address), or when the URL, a header name or a
/// header value could not be sent as it is.
[[nodiscard]] platform::HttpRequest makeResponsesHttpRequest(const ResponsesCall& call);

}  // namespace brivel::agent
