/*
 * Turns the raw bytes of a reply into events: `push` holds back a split character, decodes the
 * rest and passes the text to the decoder, which calls the handler. `pumpSSE` drives the order the
 * pump needs: pushes, then `endOfBody` or `discardHeldBytes`, then `finish`.
 */
#include "agent/ai/sse_pump.hpp"

#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/ai/utf8_split.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

SSEPump::SSEPump(SSEEventHandler onEvent) : onEvent_(std::move(onEvent)) {}

void SSEPump::push(std::string_view bytes) {
  if (heldBytes_.empty()) {
    // The common case: nothing held back, so the piece is split in place without a copy.
    const auto split = splitTrailingPartialUTF8(bytes);
    // The tail is stored before delivery, so it is kept even when the handler throws.
    heldBytes_.assign(split.tail);
    decodeAndDeliver(split.complete);
    return;
  }
  // The joined bytes live in a local because the split's views point into them while `heldBytes_`
  // is refilled. For example, C3 held from one piece and A9 opening the next are decoded together
  // as one character.
  auto joined = std::move(heldBytes_);
  heldBytes_.clear();
  joined.append(bytes);
  const auto split = splitTrailingPartialUTF8(joined);
  heldBytes_.assign(split.tail);
  decodeAndDeliver(split.complete);
}

void SSEPump::endOfBody() {
  const auto rest = std::exchange(heldBytes_, std::string());
  decodeAndDeliver(rest);
}

void SSEPump::discardHeldBytes() noexcept { heldBytes_.clear(); }

void SSEPump::finish() { decoder_.finish(onEvent_); }

void SSEPump::decodeAndDeliver(std::string_view bytes) {
  if (bytes.empty()) return;
  // Valid text, nearly always the case, is framed where it lies rather than copied first.
  if (platform::isValidUtf8(bytes)) {
    decoder_.push(bytes, onEvent_);
  } else {
    decoder_.push(decodeUTF8Lossy(bytes), onEvent_);
  }
}

SSEPumpOutcome pumpSSE(const SSEByteSource& bytes, const SSEEventHandler& onEvent,
                       platform::CancellationSignal& signal) {
  SSEPump pump(onEvent);
  auto outcome = SSEPumpOutcome::completed;
  try {
    bytes([&pump](std::string_view chunk) { pump.push(chunk); });
    pump.endOfBody();
    // A body may end normally although the signal has fired, so the signal decides the outcome
    // here.
    if (signal.isCancelled()) outcome = SSEPumpOutcome::cancelled;
  } catch (const platform::CancellationError&) {
    pump.discardHeldBytes();
    outcome = SSEPumpOutcome::cancelled;
  }
  // Both outcomes reach this call, whereas any other exception has already left the function,
  // dropping the unfinished block with the pump.
  pump.finish();
  return outcome;
}

}  // namespace brivel::agent
