#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "agent/ai/sse_decoder.hpp"
#include "agent/ai/sse_event.hpp"
#include "agent/ai/sse_pump_outcome.hpp"

namespace brivel::platform {
class CancellationSignal;
}

namespace brivel::agent {

/// Receives the events of a reply body, one at a time, in stream order. It may throw: a
/// platform::CancellationError asks the reader to stop quietly, anything else fails it.
using SSEEventHandler = std::function<void(const SSEEvent& event)>;

/// A reply body: calls `onChunk` with each piece as the network delivers it (the view is valid
/// only during the call), returns when the body has ended, and throws when it fails. An
/// HttpClient::send whose handler forwards onChunk is one.
using SSEByteSource = std::function<void(const std::function<void(std::string_view)>& onChunk)>;

/// Reads a reply body as server-sent events, incrementally: each piece of bytes is decoded as
/// UTF-8 (a character split between pieces is held back and decoded once, whole; invalid bytes
/// become U+FFFD) and every event it completes goes to the handler at once, without waiting
/// for more bytes. Owned by one reader on one thread.
class SSEPump {
 public:
  explicit SSEPump(SSEEventHandler onEvent);

  /// Feeds one piece of the body. The handler's exception propagates, and the events of this
  /// piece it had not received yet are not delivered.
  void push(std::string_view bytes);
  /// The body ended: decodes the bytes held back (an incomplete character becomes U+FFFD) and
  /// delivers what they complete.
  void endOfBody();
  /// Forgets the bytes held back, for a body abandoned on cancellation.
  void discardHeldBytes() noexcept;
  /// Delivers the events still in the decoder, the last block needing no closing blank line.
  void finish();

 private:
  void decodeAndDeliver(std::string_view bytes);

  SSEEventHandler onEvent_;
  SSEDecoder decoder_;
  std::string heldBytes_;
};

/// Reads `bytes` to its end through an SSEPump, handing every event to `onEvent`.
///
/// - Ends `completed` when the body ended, or `cancelled` when `signal` had fired by then, or
///   when the body or the handler threw platform::CancellationError. In both cases the events
///   left in the decoder are delivered last (after a cancellation too).
/// - Any other failure of the body or the handler is rethrown at once. Every complete event
///   received before a body failure has already been delivered; an unfinished last block is
///   not.
[[nodiscard]] SSEPumpOutcome pumpSSE(const SSEByteSource& bytes, const SSEEventHandler& onEvent,
                                     platform::CancellationSignal& signal);

}  // namespace brivel::agent
