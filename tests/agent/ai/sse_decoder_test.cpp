/*
 * Exercises the decoder that turns server-sent event text, cut at arbitrary points, into events
 * with an optional name and a data string. Small helpers copy what the decoder hands to its
 * callback into vectors, so a test can compare whole results. A table covers framing and field
 * parsing through push and finish together; the later tests watch when events come out, what
 * finish leaves behind and how large a block may grow. The decoder keeps its unfinished block
 * between pushes, so the order of calls matters throughout.
 */
#include "agent/ai/sse_decoder.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

// One row of the framing table. Each string in pushes is a separate push, so a row can cut the
// text in the middle of a line ending. A nullopt name in expected means the block had no event
// line, which differs from a blank name.
struct FramingCase {
  std::string_view name;
  std::vector<std::string> pushes;
  std::vector<SSEEvent> expected;
};

// The events a push hands on, copied: the decoder reuses its event for the next one.
std::vector<SSEEvent> pushed(SSEDecoder& decoder, std::string_view text) {
  std::vector<SSEEvent> events;
  decoder.push(text, [&](const SSEEvent& event) { events.push_back(event); });
  return events;
}

// Collects what is still buffered when the body ends. A block without its closing blank line comes
// out here, not in pushed.
std::vector<SSEEvent> finished(SSEDecoder& decoder) {
  std::vector<SSEEvent> events;
  decoder.finish([&](const SSEEvent& event) { events.push_back(event); });
  return events;
}

// Runs a whole body through one fresh decoder and then finishes it, so rows never share state.
// Events from finish land after those from the pushes, which keeps stream order.
std::vector<SSEEvent> decodeAll(const std::vector<std::string>& pushes) {
  SSEDecoder decoder;
  std::vector<SSEEvent> events;
  for (const auto& text : pushes) {
    for (auto& event : pushed(decoder, text)) events.push_back(std::move(event));
  }
  for (auto& event : finished(decoder)) events.push_back(std::move(event));
  return events;
}

// Several rows differ from the usual server-sent event rules: all leading blanks of data are
// removed instead of one space, a carriage return ends a line only together with a line feed, a
// bare "data" without a colon is ignored, and an unfinished last block is still delivered.
TEST(SSEDecoder, FramesAndParsesBlocks) {
  // 204800 characters, pushed as pieces of 70000, 70000 and 64800, so one data line spans three
  // pushes and must be joined without loss.
  const std::string longData(200 * 1024, 'x');
  const std::vector<FramingCase> cases = {
      {"line feeds", {"data: hello\n\n"}, {{std::nullopt, "hello"}}},
      {"no space after colon", {"data:hello\n\n"}, {{std::nullopt, "hello"}}},
      {"all leading blanks go, trailing stay", {"data: \t x \n\n"}, {{std::nullopt, "x "}}},
      {"event name trimmed", {"event:  message_start \ndata: {}\n\n"}, {{"message_start", "{}"}}},
      {"event name trimmed of wide blanks",
       {"event:\xC2\xA0ping\xE3\x80\x80\ndata: 1\n\n"},
       {{"ping", "1"}}},
      {"event name trimmed of tabs, keeping its own non-ASCII letters",
       {"event:\t\xC3\xA9t\xC3\xA9\t\ndata: 1\n\n"},
       {{"\xC3\xA9t\xC3\xA9", "1"}}},
      {"blank event name is empty, not absent", {"event:  \ndata: 1\n\n"}, {{"", "1"}}},
      {"later event line wins", {"event: a\nevent: b\ndata: 1\n\n"}, {{"b", "1"}}},
      {"multi-line data", {"data: a\ndata: b\n\n"}, {{std::nullopt, "a\nb"}}},
      {"empty data line keeps its place",
       {"data: a\ndata:\ndata: b\n\n"},
       {{std::nullopt, "a\n\nb"}}},
      {"comment only", {":c\n\n"}, {}},
      {"comment between data lines",
       {"data: a\n: keep-alive\ndata: b\n\n"},
       {{std::nullopt, "a\nb"}}},
      {"event without data", {"event: e\n\n"}, {}},
      {"id and retry ignored", {"id: 1\nretry: 5\ndata: x\n\n"}, {{std::nullopt, "x"}}},
      {"field name without colon ignored", {"data\ndata: y\n\n"}, {{std::nullopt, "y"}}},
      {"upper-case field ignored", {"Data: z\n\n"}, {}},
      {"carriage-return line feeds", {"event: e\r\ndata: a\r\n\r\n"}, {{"e", "a"}}},
      {"carriage return split from its line feed", {"data: a\r", "\n\r\n"}, {{std::nullopt, "a"}}},
      {"carriage returns of every kind in one push",
       {"data: a\r\rb\r\n\r\ndata: c\r"},
       {{std::nullopt, "a\r\rb"}, {std::nullopt, "c\r"}}},
      {"lone carriage returns are text", {"data: a\rdata: b"}, {{std::nullopt, "a\rdata: b"}}},
      {"two events in one push",
       {"data: 1\n\ndata: 2\n\n"},
       {{std::nullopt, "1"}, {std::nullopt, "2"}}},
      {"a name and data lines end with their block",
       {"event: e\ndata: 1\ndata: 2\n\ndata: 3\n\nevent: f\ndata: 4\n\n"},
       {{"e", "1\n2"}, {std::nullopt, "3"}, {"f", "4"}}},
      {"blank line split across pushes", {"data: 1\n", "\n"}, {{std::nullopt, "1"}}},
      {"body ends mid-event", {"data: 1\n\ndata: 2"}, {{std::nullopt, "1"}, {std::nullopt, "2"}}},
      {"body ends after one line feed", {"event: e\ndata: 2\n"}, {{"e", "2"}}},
      {"200 KB data line in pieces",
       {"data: " + longData.substr(0, 70000), longData.substr(70000, 70000),
        longData.substr(140000) + "\n\n"},
       {{std::nullopt, longData}}},
  };
  // For example, "data: a\r" followed by "\n\r\n" gives one event "a": the carriage return at the
  // end of the first push can't be judged as text or line ending until the next push brings the
  // line feed.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(decodeAll(testCase.pushes), testCase.expected);
  }
}

TEST(SSEDecoder, DeliversEachEventWhenItsBlankLineArrives) {
  SSEDecoder decoder;
  EXPECT_TRUE(pushed(decoder, "data: a").empty());
  EXPECT_TRUE(pushed(decoder, "\n").empty());
  // The leading line feed closes the block of "a" while the rest opens the block of "b". That
  // second block already has its line ending but stays back until the blank line arrives in the
  // next push.
  EXPECT_EQ(pushed(decoder, "\ndata: b\n"), (std::vector<SSEEvent>{{std::nullopt, "a"}}));
  EXPECT_EQ(pushed(decoder, "\n"), (std::vector<SSEEvent>{{std::nullopt, "b"}}));
  // Both blocks were closed by blank lines, so finish has nothing left and must not repeat the
  // last event.
  EXPECT_TRUE(finished(decoder).empty());
}

TEST(SSEDecoder, FinishEmptiesTheBuffer) {
  SSEDecoder decoder;
  EXPECT_TRUE(pushed(decoder, "data: a").empty());
  EXPECT_EQ(finished(decoder), (std::vector<SSEEvent>{{std::nullopt, "a"}}));
  // The first finish took the buffered block, so a second one delivers nothing. The decoder can
  // then be pushed again, and the old "a" must not show up in front of "b".
  EXPECT_TRUE(finished(decoder).empty());
  EXPECT_EQ(pushed(decoder, "data: b\n\n"), (std::vector<SSEEvent>{{std::nullopt, "b"}}));
}

// A body that never ends its block must not hold the whole body: past the cap the stream fails,
// while a block of exactly the cap still arrives whole.
TEST(SSEDecoder, RefusesABlockPastTheCap) {
  const std::string megabyte(std::size_t{1} << 20, 'x');
  SSEDecoder decoder;
  EXPECT_TRUE(pushed(decoder, "data: ").empty());
  // The cap in whole MiB, 64 according to the error text expected below. The field prefix takes 6
  // bytes, so the loop adds 63 full pieces and the last push is cut 6 bytes short to land exactly
  // on the cap.
  const auto megabytes = SSEDecoder::kMaxBlockBytes >> 20;
  for (std::size_t i = 1; i < megabytes; ++i) EXPECT_TRUE(pushed(decoder, megabyte).empty());
  EXPECT_TRUE(pushed(decoder, megabyte.substr(6)).empty());
  // The line feeds that end the block arrive on top of a full block and must not trip the cap.
  const auto events = pushed(decoder, "\n\n");
  ASSERT_EQ(events.size(), 1U);
  // The cap counts the raw block with its "data: " prefix, so the data itself is 6 bytes shorter.
  EXPECT_EQ(events[0].data.size(), SSEDecoder::kMaxBlockBytes - 6);

  // The same decoder is used again, which also shows that the delivered block no longer counts.
  // This time the last piece is a full MiB, so the block reaches the cap plus 6 bytes and that
  // push must throw before any blank line is seen.
  EXPECT_TRUE(pushed(decoder, "data: ").empty());
  for (std::size_t i = 1; i < megabytes; ++i) EXPECT_TRUE(pushed(decoder, megabyte).empty());
  try {
    (void)pushed(decoder, megabyte);
    FAIL() << "an unfinished block past the cap was held";
  } catch (const AgentError& error) {
    EXPECT_EQ(error, AgentError::streamProtocol("A server-sent event exceeds 64 MiB"));
  }
}

}  // namespace
}  // namespace brivel::agent
