/*
 * Tests the path from raw network reads to decoded events, where a read may end inside a UTF-8
 * character. The first two tests cover the helpers that hold back an unfinished character and
 * replace ill-formed bytes; the rest drive the pump with fake bodies. They fix what happens to
 * buffered text for each way a stream can end: normally, by cancellation, by a failing body or by
 * a failing handler. The distinction matters because some endings still deliver the unfinished
 * last block and others drop it.
 */
#include "agent/ai/sse_pump.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/ai/utf8_split.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// A body delivered in the given network reads, optionally failing after the last one.
SSEByteSource bodyOf(std::vector<std::string> reads, std::exception_ptr failure = nullptr) {
  // The reads move into the closure, so the source owns its bytes and the views given to onChunk
  // stay valid for the length of each call. A failure is raised after the last read, as when a
  // connection breaks.
  return [reads = std::move(reads), failure](const std::function<void(std::string_view)>& onChunk) {
    for (const auto& read : reads) onChunk(read);
    if (failure) std::rethrow_exception(failure);
  };
}

// Keeps the data alone, so event names play no part in the comparisons that use it.
std::vector<std::string> dataOf(const std::vector<SSEEvent>& events) {
  std::vector<std::string> data;
  for (const auto& event : events) data.push_back(event.data);
  return data;
}

// In "a\xE2\x82" the euro sign lacks its third byte, so one byte is complete and two wait for the
// next read. Bytes that can't begin a character are not held forever: of five continuation bytes
// after "a", the first passes and four stay in the tail.
TEST(SplitTrailingPartialUTF8, HoldsBackOnlyAnUnfinishedCharacter) {
  const struct {
    std::string_view name;
    std::string_view bytes;
    std::size_t completeLength;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"whole euro sign", "a\xE2\x82\xAC", 4},
      {"euro sign missing its last byte", "a\xE2\x82", 1},
      {"lone lead byte", "a\xF0", 1},
      {"stray 0xFF counts as one byte", "a\xFF", 2},
      {"five continuation bytes", "a\x80\x80\x80\x80\x80", 2},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto split = splitTrailingPartialUTF8(testCase.bytes);
    EXPECT_EQ(split.complete.size(), testCase.completeLength);
    // Joined again, both parts must give the input back: the split drops and repeats nothing.
    EXPECT_EQ(std::string(split.complete) + std::string(split.tail), testCase.bytes);
  }
}

// One replacement character stands for a truncated sequence such as E2 82, while C0 AF gives two
// and the encoded surrogate ED A0 80 gives three, since none of their bytes starts a valid
// sequence. Some literals are written in two parts because a "b" right after a hex escape would be
// read as another hex digit.
TEST(DecodeUTF8Lossy, ReplacesEachIllFormedSequence) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"plain \xE2\x82\xAC", "plain \xE2\x82\xAC"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      {"\xE2\x82" "b", "\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.bytes);
    EXPECT_EQ(decodeUTF8Lossy(testCase.bytes), testCase.text);
  }
}

// Each body must give the same text as if it had come in one read, with no character replaced
// early or twice. An unfinished character at the end of the body is the exception that does become
// a replacement character, because no more bytes can complete it.
TEST(SSEPump, DecodesByteSplitsOnce) {
  const struct {
    std::string_view name;
    std::vector<std::string> reads;
    std::string data;
  } cases[] = {
      {"euro sign split across reads", {"data: \xE2\x82", "\xAC!\n\n"}, "\xE2\x82\xAC!"},
      {"four-byte character byte by byte",
       {"data: ", "\xF0", "\x9F", "\x98", "\x80", "\n\n"},
       "\xF0\x9F\x98\x80"},
      {"stray byte", {"data: a\xFF" "b\n\n"}, "a\xEF\xBF\xBD" "b"},
      {"five continuation bytes, the first decoded at once",
       {"data: a\x80\x80\x80\x80\x80", "\n\n"},
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"incomplete character at the very end", {"data: a\xE2\x82"}, "a\xEF\xBF\xBD"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    platform::CancellationSignal signal;
    std::vector<SSEEvent> events;
    const auto outcome = pumpSSE(
        bodyOf(testCase.reads), [&](const SSEEvent& event) { events.push_back(event); }, signal);
    // The signal is never cancelled and the body returns normally, which together make the outcome
    // completed.
    EXPECT_EQ(outcome, SSEPumpOutcome::completed);
    EXPECT_EQ(dataOf(events), std::vector<std::string>{testCase.data});
  }
}

TEST(SSEPump, HandsEachEventOnWithTheReadThatCompletesIt) {
  std::vector<std::string> seen;
  SSEPump pump([&](const SSEEvent& event) { seen.push_back(event.data); });
  // The first read closes two blocks and leaves "da", which the next read joins into "data: 3".
  // Events are seen during the push, without waiting for the end of the body.
  pump.push("data: 1\n\ndata: 2\n\nda");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  pump.push("ta: 3\n");
  // A single line feed ends the line but not the block, so the third event is still pending.
  EXPECT_EQ(seen.size(), 2U);
  pump.push("\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

// The named "error" event is passed on like another event; the pump itself gives the name no
// meaning. After the handler has seen both complete events, the body's own exception reaches the
// caller.
TEST(SSEPump, BodyFailureComesAfterTheCompleteEventsAlreadyReceived) {
  platform::CancellationSignal signal;
  std::vector<std::string> seen;
  const auto failure = std::make_exception_ptr(std::runtime_error("connection reset"));
  EXPECT_THROW(
      {
        (void)pumpSSE(bodyOf({"data: 1\n\nevent: error\ndata: 2\n\ndata: unfinis"}, failure),
                      [&](const SSEEvent& event) { seen.push_back(event.data); }, signal);
      },
      std::runtime_error);
  // The unfinished block is not an event: the body broke before it ended.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// The signal stays untouched here: a CancellationError from the handler is enough for the
// cancelled outcome. Events 2 and 3 belong to the batch being delivered and are skipped, but the
// block still in the decoder is flushed, so the handler is called once more after it threw.
TEST(SSEPump, HandlerCancellationSkipsTheBatchButDeliversTheDecoderRest) {
  platform::CancellationSignal signal;
  std::vector<std::string> seen;
  const auto outcome = pumpSSE(
      bodyOf({"data: 1\n\ndata: 2\n\ndata: 3\n\ndata: rest"}),
      [&](const SSEEvent& event) {
        seen.push_back(event.data);
        if (event.data == "1") throw platform::CancellationError();
      },
      signal);
  EXPECT_EQ(outcome, SSEPumpOutcome::cancelled);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "rest"}));
}

// A cancelled body returns an outcome instead of throwing, and the unfinished block "2" is
// delivered, unlike after an ordinary body failure.
TEST(SSEPump, BodyCancellationDeliversTheDecoderRest) {
  platform::CancellationSignal signal;
  std::vector<std::string> seen;
  const auto outcome =
      pumpSSE(bodyOf({"data: 1\n\ndata: 2\xE2"}, std::make_exception_ptr(platform::CancellationError())),
              [&](const SSEEvent& event) { seen.push_back(event.data); }, signal);
  EXPECT_EQ(outcome, SSEPumpOutcome::cancelled);
  // The held-back byte is discarded, not turned into a replacement character.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// The signal is set before the first read, yet the pump neither skips reads nor drops events for
// it. It changes the outcome alone, once the body has ended by itself.
TEST(SSEPump, BodyEndingAfterCancellationDeliversEverythingAndReportsCancelled) {
  platform::CancellationSignal signal;
  signal.cancel();
  std::vector<std::string> seen;
  const auto outcome = pumpSSE(bodyOf({"data: 1\n\n", "data: 2"}),
                               [&](const SSEEvent& event) { seen.push_back(event.data); }, signal);
  EXPECT_EQ(outcome, SSEPumpOutcome::cancelled);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// Failures other than cancellation leave the pump unchanged. Neither the next complete event nor
// the unfinished "rest" is delivered, so the handler runs exactly once.
TEST(SSEPump, OtherHandlerFailureStopsAtOnce) {
  platform::CancellationSignal signal;
  std::vector<std::string> seen;
  EXPECT_THROW(
      {
        (void)pumpSSE(bodyOf({"data: 1\n\ndata: 2\n\ndata: rest"}),
                      [&](const SSEEvent& event) {
                        seen.push_back(event.data);
                        throw std::logic_error("bad payload");
                      },
                      signal);
      },
      std::logic_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace brivel::agent
