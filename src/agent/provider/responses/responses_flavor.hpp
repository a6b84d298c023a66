#pragma once

namespace brivel::agent {

/// Which kind of server a Responses request addresses, as far as the body differs: OpenAI's
/// own service (directly or through the Codex backend) gets encrypted reasoning and replayed
/// reasoning items, and the session id as prompt cache key; only the direct API may be asked
/// for a 24-hour cache retention. A plain value; the three constants are the flavors in use.
struct ResponsesFlavor {
  bool openaiDirect = false;
  bool promptCacheKey = false;
  bool promptCacheRetention = false;

  static const ResponsesFlavor openai;
  static const ResponsesFlavor codex;
  static const ResponsesFlavor proxy;

  bool operator==(const ResponsesFlavor&) const = default;
};

inline constexpr ResponsesFlavor ResponsesFlavor::openai{true, true, true};
inline constexpr ResponsesFlavor ResponsesFlavor::codex{true, true, false};
inline constexpr ResponsesFlavor ResponsesFlavor::proxy{false, false, false};

}  // namespace brivel::agent
