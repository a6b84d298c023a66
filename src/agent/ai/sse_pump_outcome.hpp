#pragma once

namespace brivel::agent {

/// How reading a reply body as server-sent events ended, when it did not fail: `completed`
/// when the body ended and the request was not cancelled, `cancelled` otherwise.
enum class SSEPumpOutcome { completed, cancelled };

}  // namespace brivel::agent
