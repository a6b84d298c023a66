/*
 * Pins down how an agent's history is written to disk and read back: segment lines, the manifest,
 * the index and its additions. Typed values pass through the platform JSON coding and then the
 * history's own text encoder, and the result is compared byte for byte with stored fixtures or
 * with the JSON library's dump. Where a faster writer or reader exists beside the general one,
 * both are given the same input and must agree, in errors too for the index readers. The tests
 * share no state, and each builds its own values or loads its own fixture.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using history_testing::dateMs;
using history_testing::storeFixture;
using platform::JsonDecodingError;

// Both steps a stored value goes through: the platform coding turns it into a JSON document, then
// the history encoder turns that into text. Comparing with a fixture therefore checks member
// names, key order and escaping together.
template <class T>
std::string encodeStored(const T& value) {
  return history_coding::encodeDocument(platform::encode(value));
}

// The reverse of encodeStored, by the general decoder. Tests of the faster index readers use it as
// their reference, so it must not be switched to one of those readers.
template <class T>
T decodeStored(std::string_view bytes) {
  return platform::decode<T>(history_coding::decodeDocument(bytes));
}

TEST(HistoryCoding, StringsAreEscapedAsTheGeneralEncoderDoesWithTheSolidusToo) {
  // The text with a nul passes its length, 15, because a string built from the bare literal would
  // end at the nul and the control characters after it would go untested. The last three texts are
  // not valid UTF-8: stray bytes, a sequence cut short and an overlong form.
  const std::vector<std::string> texts = {
      "",
      "plain text",
      "a/b </script>",
      "\"quoted\" back\\slash",
      std::string("nul \0 and \x01 \x1f \x7f", 15),
      "\b\f\n\r\t",
      "\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80",
      "ill formed \xff\xfe here",
      "cut short \xe6\xbc",
      "overlong \xc0\xaf",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    std::string expected;
    // The expected text is the library's compact dump, which keeps non-ASCII characters as they
    // are and puts the replacement character where bytes are ill formed instead of throwing. The
    // dump leaves a solidus bare, so a backslash is put before each one: a/b becomes a\/b. No
    // escape the dump writes contains a solidus, so this cannot split one.
    for (const auto character : Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) {
      if (character == '/') expected.push_back('\\');
      expected.push_back(character);
    }
    EXPECT_EQ(history_coding::encodeDocument(Json(text)), expected);
    // The same text inside an array, followed by a second string, shows that escaping ends with
    // the string it belongs to and that the separator and brackets stay bare.
    EXPECT_EQ(history_coding::encodeDocument(Json::array({text, "/"})), "[" + expected + R"(,"\/"])");
  }
}

// Numbers are written by their own writer, not through a document: the same text as the JSON
// library's dump, whose shortest round-trip form the stored costs have always had.
TEST(HistoryCoding, NumbersAreWrittenAsTheJsonLibraryDumpsThem) {
  // Whole, fractional, exponent forms both ways, the extremes, and a shortest form that is long.
  const double values[] = {0.0,
                           -0.0,
                           3.0,
                           0.1,
                           1e-07,
                           1.5e-05,
                           1e16,
                           5e-324,
                           1.7976931348623157e308,
                           0.30000000000000004};
  for (const auto value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    // The buffer starts with text in it because appendReal must add to what is there and not
    // overwrite it. For 3.0 the result is held3.0, with the fraction kept so that the number still
    // reads as a real.
    std::string written = "held";
    history_coding::appendReal(written, value);
    EXPECT_EQ(written, "held" + Json(value).dump());
    EXPECT_EQ(history_coding::encodeDocument(Json(value)), Json(value).dump());
  }
  // JSON has no form for infinities and NaN. The library's dump would write null for them, so
  // these values cannot be compared with it as above: the history writer must throw instead of
  // storing a null where a number belongs.
  for (const auto value :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::string written;
    EXPECT_THROW(history_coding::appendReal(written, value), platform::JsonEncodingError);
  }
}

TEST(AgentHistorySegmentLine, StoredFormsMatchFixtures) {
  const AgentHistorySegmentID first{"5d0c6f1e-2b7a-4c39-9e84-0f3a1b2c4d5e"};
  const AgentHistorySegmentID second{"0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f"};
  const std::string history = "9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d";
  const struct {
    std::string_view fixture;
    AgentHistorySegmentLine line;
  } cases[] = {
      {"header_line.json",
       {AgentHistorySegmentHeader{second, history, history, 1, first,
                                  dateMs("2025-03-04T05:06:07Z"), "3f9a0c1e"}}},
      {"first_header_line.json",
       {AgentHistorySegmentHeader{first, history, history, 0, std::nullopt,
                                  dateMs("2025-03-04T05:06:07Z"), std::nullopt}}},
      {"entry_line.json",
       {AgentHistorySegmentEntry{
           second, SessionEntry::label(LabelEntry{"7c41d2a0", "3f9a0c1e",
                                                  dateMs("2025-03-04T05:06:09Z"), "3f9a0c1e",
                                                  "checkpoint"})}}},
      {"footer_line.json",
       {AgentHistorySegmentFooter{second, 1000, "7c41d2a0", "d09e4b13",
                                  dateMs("2025-03-05T10:00:00Z")}}},
      {"empty_footer_line.json",
       {AgentHistorySegmentFooter{second, 0, std::nullopt, std::nullopt,
                                  dateMs("2025-03-05T10:00:00Z")}}},
  };
  // Each fixture is checked in both directions, so a change to the stored form fails here even if
  // writer and reader change together. The fixtures hold no line feed, while a segment line ends
  // with one, hence the one added on both sides.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto fixture = storeFixture(c.fixture);
    EXPECT_EQ(encodeSegmentLine(c.line), fixture + "\n");
    EXPECT_EQ(decodeSegmentLine(fixture + "\n"), c.line);
    // Entry lines have a second writer, which takes the segment id and the entry without the line
    // wrapped around them. Headers and footers have no such path here, so the check is skipped for
    // them.
    if (const auto* entry = std::get_if<AgentHistorySegmentEntry>(&c.line.value)) {
      std::string line;
      appendSegmentEntryLine(line, entry->segmentId, entry->entry);
      EXPECT_EQ(line, fixture + "\n");
    }
  }
}

// The direct writer of entry lines against the whole line encoded as a document: the same
// bytes for the messages it writes itself, with and without their optional members, and for
// what it hands to the document.
TEST(AgentHistorySegmentLine, EntryLineWriterMatchesTheWholeLineEncoded) {
  const AgentHistorySegmentID segment{"0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f"};
  // One text that needs each kind of care: a solidus, quotes, a backslash, a tab, a line feed, a
  // control character, two-byte and four-byte UTF-8 and an ill-formed byte. It is placed in
  // message text, tool arguments, tool details, the model name and an id, so that a member written
  // without escaping shows up.
  const std::string tricky = "a/b \"q\" \\ \t\n \x01 \xc3\xa9 \xf0\x9f\x98\x80 ill \xff";
  const auto at = dateMs("2025-03-04T05:06:07Z");
  AssistantMessage bare;
  bare.timestamp = -1;
  AssistantMessage full;
  full.content = {
      AssistantContentBlock(
          AssistantContentBlock::Storage(AssistantContentBlock::Text{tricky, "sig/1"})),
      AssistantContentBlock(
          AssistantContentBlock::Storage(AssistantContentBlock::Text{"plain", std::nullopt})),
      AssistantContentBlock(AssistantContentBlock::Storage(AgentToolCallBlock{
          "call/1", "bash", JSONValue::Object{{"command", tricky}, {"n", 2.5}}, "thought"})),
      AssistantContentBlock(AssistantContentBlock::Storage(
          AgentToolCallBlock{"call2", "ls", JSONValue(), std::nullopt})),
      AssistantContentBlock(
          AssistantContentBlock::Storage(AssistantContentBlock::Reasoning{tricky, "r", true})),
  };
  full.api = "anthropic-messages";
  full.provider = "anthropic";
  full.model = tricky;
  full.responseModel = "m-1";
  full.responseId = "resp_1";
  full.turnId = "turn/1";
  full.diagnostics = std::vector<JSONValue>{JSONValue("warn"), JSONValue(int64_t{3})};
  full.usage = Usage{.input = 10, .output = 2, .totalTokens = 12, .cost = {0.1, 0.2, 0, 0, 0.3}};
  full.stopReason = StopReason::toolUse;
  full.errorMessage = "none";
  full.timestamp = 1741064767123;
  ToolResultMessage result;
  result.toolCallId = "call/1";
  result.toolName = "bash";
  result.content = {ContentBlock::text(tricky), ContentBlock::image("image/png", "iVBO/w==")};
  result.details = JSONValue::Object{{"exitCode", int64_t{0}}};
  result.isError = true;
  ToolResultMessage emptyResult;
  // Keys out of order, nesting, a null, a double and a text with a solidus and a quote.
  ToolResultMessage detailed = result;
  detailed.details = JSONValue::Object{
      {"z", JSONValue::Array{JSONValue(), JSONValue(true), JSONValue(0.1), JSONValue(tricky)}},
      {"a", JSONValue::Object{{"path", "/tmp/x \"y\""}, {"size", int64_t{-3}}}},
      {"B", JSONValue(1e-07)}};
  // Id and time are the same for all messages, so the cases differ just in their parent and in the
  // message they carry.
  const auto message = [&](AgentMessage value, std::optional<std::string> parent) {
    return SessionEntry::message(MessageEntry{"m1", std::move(parent), at, std::move(value)});
  };
  const struct {
    std::string_view name;
    SessionEntry entry;
  } cases[] = {
      {"reply with every member", message(AgentMessage::assistant(full), "p/1")},
      {"bare reply", message(AgentMessage::assistant(bare), std::nullopt)},
      {"tool result with every member", message(AgentMessage::toolResult(result), "p")},
      {"bare tool result", message(AgentMessage::toolResult(emptyResult), std::nullopt)},
      {"tool result with nested details", message(AgentMessage::toolResult(detailed), "p")},
      {"user message", message(AgentMessage::user(UserMessage{{ContentBlock::text(tricky)}}), "p")},
      {"label", SessionEntry::label(LabelEntry{tricky, "p", at, "t", std::nullopt})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written after what a reused buffer already holds, which stays as it was.
    std::string line = "held";
    appendSegmentEntryLine(line, segment, c.entry);
    // This shows that the two writers agree, not that either is right. The bytes themselves are
    // fixed by the fixtures in StoredFormsMatchFixtures, so a change to the form of messages that
    // both writers share would pass here.
    EXPECT_EQ(line, "held" + encodeSegmentLine({AgentHistorySegmentEntry{segment, c.entry}}));
  }
}

TEST(AgentHistorySegmentLine, ReadsLooseFormsAndDropsFractions) {
  // Reading is more lenient than writing: spaces around tokens, an unknown member, an empty
  // segment id, an optional id given as null and another left out are all accepted. The null reads
  // as no value, the same as a missing member.
  const auto loose = std::string(
      "{ \"type\" : \"footer\", \"segmentId\": \"\", \"entryCount\": 2, \"extra\": [1],"
      " \"firstEntryId\": null, \"closedAt\": \"2025-03-05T10:00:00Z\" }\n");
  const auto line = decodeSegmentLine(loose);
  const auto& footer = std::get<AgentHistorySegmentFooter>(line.value);
  EXPECT_EQ(footer.segmentId.rawValue, "");
  EXPECT_EQ(footer.firstEntryId, std::nullopt);

  // The time is 900 ms past a whole second. Dates are stored in whole seconds, so the fraction is
  // cut off and not rounded up to :08, and the entry read back is not equal to the one written.
  // Code that compares entries across a save has to allow for this.
  const AgentHistorySegmentLine entry{AgentHistorySegmentEntry{
      {"s"}, SessionEntry::label(LabelEntry{"a", std::nullopt,
                                            dateMs("2025-03-04T05:06:07Z") + 900, "t",
                                            "a/b\nc"})}};
  const auto bytes = encodeSegmentLine(entry);
  EXPECT_NE(bytes.find("\"2025-03-04T05:06:07Z\""), std::string::npos);
  EXPECT_NE(bytes.find("a\\/b\\nc"), std::string::npos);
  // The label text holds a line feed, yet the first raw one in the output is the last byte. A
  // segment holds one record a line, so a raw line feed inside a record would split it in two.
  EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);
  const auto back = decodeSegmentLine(bytes);
  EXPECT_EQ(std::get<AgentHistorySegmentEntry>(back.value).entry.timestamp(),
            dateMs("2025-03-04T05:06:07Z"));
}

// The kinds are told apart by what is wrong: an absent required member is keyNotFound, a required
// member that is null is valueNotFound, and a value of another JSON type is typeMismatch. Text
// that is not JSON, an unknown type name and an unreadable date are dataCorrupted. Type names are
// matched by case, so Header is refused although header is known.
TEST(AgentHistorySegmentLine, RefusesMalformedLines) {
  const struct {
    std::string_view bytes;
    JsonDecodingError::Kind kind;
  } cases[] = {
      {"{not json", JsonDecodingError::Kind::dataCorrupted},
      {"[1]", JsonDecodingError::Kind::typeMismatch},
      {"{\"segmentId\":\"s\"}", JsonDecodingError::Kind::keyNotFound},
      {"{\"type\":3}", JsonDecodingError::Kind::typeMismatch},
      {"{\"type\":\"Header\"}", JsonDecodingError::Kind::dataCorrupted},
      {"{\"type\":\"footer\",\"segmentId\":\"s\",\"closedAt\":\"2025-03-05T10:00:00Z\"}",
       JsonDecodingError::Kind::keyNotFound},
      {"{\"type\":\"footer\",\"segmentId\":null,\"entryCount\":1,"
       "\"closedAt\":\"2025-03-05T10:00:00Z\"}",
       JsonDecodingError::Kind::valueNotFound},
      {"{\"type\":\"header\",\"id\":\"s\",\"historyId\":\"h\",\"sessionId\":\"h\","
       "\"sequence\":\"1\",\"createdAt\":\"2025-03-05T10:00:00Z\"}",
       JsonDecodingError::Kind::typeMismatch},
      {"{\"type\":\"footer\",\"segmentId\":\"s\",\"entryCount\":1,\"closedAt\":\"yesterday\"}",
       JsonDecodingError::Kind::dataCorrupted},
      {"{\"type\":\"entry\",\"segmentId\":\"s\",\"entry\":{\"type\":\"nope\",\"id\":\"a\"}}",
       JsonDecodingError::Kind::dataCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The exception is caught by hand because its kind is checked, which EXPECT_THROW alone would
    // not do. Without the failure added after the call, a line that decodes by mistake would pass
    // unnoticed.
    try {
      (void)decodeSegmentLine(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
  }
}

TEST(AgentHistorySegmentLine, SegmentFilenamePadsToSixDigits) {
  const AgentHistorySegmentID id{"0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f"};
  EXPECT_EQ(SegmentedAgentHistoryStore::segmentFilename(1, id),
            "000001-0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f.jsonl");
  EXPECT_EQ(SegmentedAgentHistoryStore::segmentFilename(999999, {"x"}), "999999-x.jsonl");
  // Six digits is a least width, not a limit: 1 is padded to 000001, while 1000000 keeps its seven
  // digits. Sorting by file name therefore gives sequence order just up to 999999, since 1000000
  // sorts before 999999 as text.
  EXPECT_EQ(SegmentedAgentHistoryStore::segmentFilename(1000000, {"x"}), "1000000-x.jsonl");
}

TEST(AgentHistoryManifest, StoredFormsMatchFixtures) {
  auto metadata = history_testing::historyMetadata();
  metadata.parentSessionId = "p1";
  metadata.originEventId = "e1";
  const auto fresh = makeAgentHistoryManifest(metadata);
  EXPECT_EQ(encodeStored(fresh), storeFixture("new_manifest.json"));
  EXPECT_EQ(decodeStored<AgentHistoryManifest>(storeFixture("new_manifest.json")), fresh);

  const auto twoSegments = decodeStored<AgentHistoryManifest>(
      storeFixture("manifest_two_segments.json"));
  ASSERT_EQ(twoSegments.segments.size(), 2U);
  // The segments form a chain: the second names the first as the one before it. The second has no
  // closing time and is the current segment, so it is the one still open.
  EXPECT_EQ(twoSegments.segments[1].previousSegmentId, twoSegments.segments[0].id);
  EXPECT_EQ(twoSegments.segments[1].closedAt, std::nullopt);
  EXPECT_EQ(twoSegments.currentSegmentId, twoSegments.segments[1].id);
  EXPECT_EQ(encodeStored(twoSegments), storeFixture("manifest_two_segments.json"));
}

TEST(AgentHistoryManifest, ReadingSuppliesNoDefaults) {
  // The new manifest is altered in three ways that must still be read. A null leaf counts as none,
  // an unknown member is ignored, and version 2 is kept as found, so a caller that cares about the
  // version has to check it itself.
  auto json = history_coding::decodeDocument(storeFixture("new_manifest.json"));
  json["currentLeaf"] = nullptr;
  json["unknown"] = 1;
  json["version"] = 2;
  const auto manifest = platform::decode<AgentHistoryManifest>(json);
  EXPECT_EQ(manifest.currentLeaf, std::nullopt);
  EXPECT_EQ(manifest.version, 2);
  const auto written = encodeStored(manifest);
  // Writing the manifest again does not bring back what was read: the null leaf is left out
  // altogether and the unknown member is lost.
  EXPECT_EQ(written.find("currentLeaf"), std::string::npos);
  EXPECT_EQ(written.find("unknown"), std::string::npos);

  // Each of these members is removed in turn from a fresh copy. None may be filled in with a
  // default, so a manifest that lacks one is refused.
  for (const auto* key : {"indexPath", "segments", "version", "indexVersion"}) {
    SCOPED_TRACE(key);
    auto missing = history_coding::decodeDocument(storeFixture("new_manifest.json"));
    missing.erase(key);
    try {
      (void)platform::decode<AgentHistoryManifest>(missing);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), JsonDecodingError::Kind::keyNotFound);
    }
  }
}

TEST(AgentHistoryIndex, StoredFormsMatchFixtures) {
  const auto index = decodeStored<AgentHistoryIndex>(storeFixture("index.json"));
  ASSERT_EQ(index.entries.size(), 2U);
  const auto& label = index.entries.at("7c41d2a0");
  EXPECT_EQ(label.parentId, "3f9a0c1e");
  // Offset and length are in bytes and records lie end to end: the other record starts at 250 and
  // is 201 bytes long, and 250 + 201 gives the 451 at which this one starts.
  EXPECT_EQ(label.byteOffset, 451U);
  EXPECT_EQ(label.byteLength, 180U);
  EXPECT_EQ(index.entries.at("3f9a0c1e").parentId, std::nullopt);
  EXPECT_EQ(encodeStored(index), storeFixture("index.json"));
  EXPECT_EQ(encodeStored(AgentHistoryIndex{}), storeFixture("empty_index.json"));
}

// The additions file beside the index: one record a line, read over the index in the order
// written, whole lines only.
TEST(AgentHistoryIndex, AdditionsAddOrReplaceRecordsLineByLine) {
  const auto fixture = decodeStored<AgentHistoryIndex>(storeFixture("index.json"));
  const auto lineOf = [](AgentHistoryIndexRecord record) {
    return history_coding::encodeDocument(platform::encode(record)) + "\n";
  };
  auto added = fixture.entries.at("7c41d2a0");
  added.id = "9d00e1f2";
  added.byteOffset = 900;
  // This copy keeps its id and changes just the offset, so reading it replaces the record in the
  // index. The copy above has a new id and so adds one.
  auto moved = fixture.entries.at("3f9a0c1e");
  moved.byteOffset = 1200;
  auto escaped = added;
  escaped.id = "a/b";
  // The line feed marks a line as whole, so a last line without it is dropped and noted as damage
  // even when its JSON is complete. A damaged line in the middle is skipped and reading goes on
  // after it. The count is of lines read, not of distinct ids: a record written twice counts as 2
  // though one remains.
  const struct {
    const char* name;
    std::string text;
    std::vector<AgentHistoryIndexRecord> expectedAdded;
    AgentHistoryIndexAdditions expected;
  } cases[] = {
      {"none", "", {}, {}},
      {"one added", lineOf(added), {added}, {.recordCount = 1}},
      {"one replaced, the later line wins",
       lineOf(fixture.entries.at("3f9a0c1e")) + lineOf(moved), {moved}, {.recordCount = 2}},
      {"escaped id, read by the general decoder", lineOf(escaped), {escaped}, {.recordCount = 1}},
      {"last line cut short", lineOf(added) + lineOf(moved).substr(0, 20), {added},
       {.recordCount = 1, .isDamaged = true}},
      {"last line feed missing", lineOf(added) + lineOf(moved).substr(0, lineOf(moved).size() - 1),
       {added}, {.recordCount = 1, .isDamaged = true}},
      {"damaged line between whole ones", lineOf(added) + "{\"id\":1}\n" + lineOf(moved),
       {added, moved}, {.recordCount = 2, .isDamaged = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = fixture;
    // The additions are read straight into the index passed in, so each case starts from its own
    // copy of the fixture. The whole index is compared afterwards, which also shows that the other
    // records were left alone.
    EXPECT_EQ(readIndexAdditions(c.text, index), c.expected);
    auto expected = fixture;
    for (const auto& record : c.expectedAdded) expected.entries.insert_or_assign(record.id, record);
    EXPECT_EQ(index, expected);
  }
}

TEST(AgentHistoryIndex, OffsetsAreUnsigned) {
  auto json = history_coding::decodeDocument(storeFixture("index.json"));
  // The largest value an unsigned 64-bit offset can hold. It would be lost or turn negative if
  // read through a signed integer or a double.
  json["entries"]["7c41d2a0"]["byteOffset"] = 18446744073709551615ULL;
  json["entries"]["renamed"] = json["entries"]["3f9a0c1e"];
  const auto index = platform::decode<AgentHistoryIndex>(json);
  EXPECT_EQ(index.entries.at("7c41d2a0").byteOffset, 18446744073709551615ULL);
  // A record is filed under its member name, and its own id is neither compared with that name nor
  // changed to match. Code that looks records up by key cannot assume that the two agree.
  EXPECT_EQ(index.entries.at("renamed").id, "3f9a0c1e");

  // A negative offset must be an error. Converted silently, -1 would become the largest offset
  // accepted above.
  json["entries"]["7c41d2a0"]["byteOffset"] = -1;
  EXPECT_THROW((void)platform::decode<AgentHistoryIndex>(json), JsonDecodingError);
}

TEST(AgentHistoryIndex, DocumentReaderAgreesWithTheGeneralDecoder) {
  const auto fixture = storeFixture("index.json");
  EXPECT_EQ(decodeAgentHistoryIndexDocument(fixture), decodeStored<AgentHistoryIndex>(fixture));
  EXPECT_EQ(decodeAgentHistoryIndexDocument(storeFixture("empty_index.json")),
            AgentHistoryIndex{});

  const struct {
    std::string_view text;
    JsonDecodingError::Kind kind;
    std::string_view codingPath;
  } bad[] = {
      {"not json", JsonDecodingError::Kind::dataCorrupted, ""},
      {"[]", JsonDecodingError::Kind::typeMismatch, ""},
      {R"({"version":1})", JsonDecodingError::Kind::keyNotFound, "entries"},
      {R"({"entries":{}})", JsonDecodingError::Kind::keyNotFound, "version"},
      {R"({"entries":[],"version":1})", JsonDecodingError::Kind::typeMismatch, "entries"},
      {R"({"entries":{"a":{"id":"a"}},"version":1})", JsonDecodingError::Kind::keyNotFound,
       "entries.a"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      (void)decodeAgentHistoryIndexDocument(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      // Just the start of the path is compared, so which member of record a is reported as missing
      // is left open. An empty expected path matches whatever path is reported.
      EXPECT_TRUE(error.codingPath().starts_with(c.codingPath)) << error.codingPath();
    }
  }
}

/// What reading an index document gives: the index, or the error's kind, path and text.
struct IndexReadOutcome {
  std::optional<AgentHistoryIndex> index;
  std::string error;
  bool operator==(const IndexReadOutcome&) const = default;
};

// Turns a result or an error into one comparable value, so two readers can be checked with a
// single equality that covers the kind, the path and the wording. Other exception types are not
// caught and fail the test.
template <class Read>
IndexReadOutcome indexOutcomeOf(Read read) {
  try {
    return {.index = read(), .error = ""};
  } catch (const JsonDecodingError& error) {
    return {.index = std::nullopt,
            .error = std::to_string(static_cast<int>(error.kind())) + " " + error.codingPath() +
                     ": " + error.description()};
  }
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto position = text.find(from);
  // A pattern that is not found would leave the text unchanged, and the case would then test the
  // plain fixture under a misleading name. Just the first match is replaced.
  EXPECT_NE(position, std::string::npos) << from;
  if (position != std::string::npos) text.replace(position, from.size(), to);
  return text;
}

// The index document is read by a fast reader when it is the encoder's own text and by the
// general decoder otherwise; whichever path a document takes, the result and the errors are
// the general decoder's, and the fast reader only takes text it would write the same way.
TEST(AgentHistoryIndex, StoredFormReaderAgreesWithTheGeneralDecoder) {
  const auto fixture = storeFixture("index.json");
  // The fixture's two members, `"3f9a0c1e":{...}` and `"7c41d2a0":{...}`.
  const auto firstStart = fixture.find(R"("3f9a0c1e")");
  const auto secondStart = fixture.find(R"("7c41d2a0":{"byteLength")");
  // The cut stops one character before the second member to leave out the comma between them. For
  // the second record, the last }}, closes the record and then the entries, and the added 1 keeps
  // just the first of the two braces.
  const auto recordA = fixture.substr(firstStart, secondStart - 1 - firstStart);
  const auto recordB = fixture.substr(secondStart, fixture.rfind("}},") + 1 - secondStart);
  // isStoredForm says whether the fast reader takes the text, isValid whether the general decoder
  // does. Valid text may be refused by the fast reader, as with the non-ASCII key, and merely
  // takes the slower path. The reverse is not allowed: text it takes must be valid and come out
  // the same when written again, so a date with .250 is refused because the fraction would be
  // lost.
  const struct {
    const char* name;
    std::string text;
    bool isStoredForm;
    bool isValid = true;
  } cases[] = {
      {"as stored", fixture, true},
      {"no entries", R"({"entries":{},"version":1})", true},
      {"largest offset",
       replaced(fixture, "\"byteOffset\":451", "\"byteOffset\":18446744073709551615"), true},
      {"negative sequence and version",
       replaced(replaced(fixture, "\"sequence\":0", "\"sequence\":-7"), "\"version\":1",
                "\"version\":-3"),
       true},
      {"spaces", replaced(fixture, "{\"entries\":{", "{ \"entries\" : {"), false},
      {"line feed after", fixture + "\n", false},
      {"keys out of order", replaced(fixture, "{\"byteLength\":201,\"byteOffset\":250,",
                                     "{\"byteOffset\":250,\"byteLength\":201,"),
       false},
      {"records out of order", R"({"entries":{)" + recordB + "," + recordA + R"(},"version":1})",
       false},
      {"escaped solidus", replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"la\\/bel\""), false},
      {"raw solidus", replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"la/bel\""), false},
      {"escaped line feed", replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"la\\nbel\""),
       false},
      {"delete character",
       replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"la\x7f" "bel\""), true},
      {"raw tab", replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"la\tbel\""), false,
       false},
      {"escaped letter", replaced(fixture, "\"kind\":\"label\"", "\"kind\":\"\\u006cabel\""),
       false},
      {"non-ASCII key", replaced(fixture, "\"7c41d2a0\":", "\"7c41d2\u00e9\":"), false},
      {"null parent", replaced(fixture, "\"parentId\":\"3f9a0c1e\"", "\"parentId\":null"), false},
      {"unknown member",
       replaced(fixture, "\"kind\"", "\"extra\":[1,{\"a\":null}],\"kind\""), false},
      {"whole float", replaced(fixture, "\"sequence\":0", "\"sequence\":0.0"), false},
      {"minus zero", replaced(fixture, "\"sequence\":0", "\"sequence\":-0"), false},
      {"fraction of a second",
       replaced(fixture, "2025-03-04T05:06:09Z", "2025-03-04T05:06:09.250Z"), false},
      {"lower-case date letters",
       replaced(fixture, "2025-03-04T05:06:09Z", "2025-03-04t05:06:09z"), false},
      {"duplicate record", replaced(fixture, "},\"version\"", "," + recordA + "},\"version\""),
       false},
      // Errors.
      {"fractional sequence", replaced(fixture, "\"sequence\":0", "\"sequence\":0.5"), false,
       false},
      {"leading zero", replaced(fixture, "\"sequence\":0", "\"sequence\":00"), false, false},
      {"negative offset", replaced(fixture, "\"byteOffset\":451", "\"byteOffset\":-451"), false,
       false},
      {"offset past 64 bits",
       replaced(fixture, "\"byteOffset\":451", "\"byteOffset\":18446744073709551616"), false,
       false},
      {"no such day", replaced(fixture, "2025-03-04T05:06:09Z", "2025-02-30T05:06:09Z"), false,
       false},
      {"missing kind", replaced(fixture, "\"kind\":\"label\",", ""), false, false},
      {"numeric id", replaced(fixture, "\"id\":\"7c41d2a0\"", "\"id\":7"), false, false},
      {"missing version", replaced(fixture, ",\"version\":1", ""), false, false},
      {"trailing bytes", fixture + "x", false, false},
      {"cut short", fixture.substr(0, fixture.size() - 1), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = indexOutcomeOf([&] { return decodeStored<AgentHistoryIndex>(c.text); });
    EXPECT_EQ(expected.index.has_value(), c.isValid) << expected.error;
    EXPECT_EQ(indexOutcomeOf([&] { return decodeAgentHistoryIndexDocument(c.text); }), expected);

    // The fast reader answers with no value, not an exception, both for valid text in another form
    // and for broken text. Errors are thus reported by the general decoder alone, which keeps
    // their wording the same.
    const auto stored = readStoredIndexDocument(c.text);
    ASSERT_EQ(stored.has_value(), c.isStoredForm);
    if (!stored) continue;
    EXPECT_EQ(stored, expected.index);
    // Writing the result must give back the very bytes read. This would catch a reader that
    // accepts a looser form, such as spaces or -0, and happens to get the right values from it.
    EXPECT_EQ(encodeStored(*stored), c.text);
  }
}

// A long index is read in parts at once: whatever the number of parts, each record comes once,
// under its own part, the parts' keys ascend with their numbers, and a document is taken or
// refused as one part would be. A kind holding "}," makes the text look like a record's end
// where there is none, which must not cut a part there.
TEST(AgentHistoryIndexThreads, ReadingInPartsGivesWhatOnePartGives) {
  AgentHistoryIndex index;
  for (int number = 0; number < 400; ++number) {
    // The step of 7919 spreads the ids, and padding to eight hex digits makes text order the same
    // as number order: 1 gives 00001eef and 399 gives 00303681. The index can therefore be walked
    // in the order the records were made.
    const auto id = fmt::format("{:08x}", number * 7919);
    index.entries.emplace(
        id, AgentHistoryIndexRecord{
                .id = id,
                .parentId = number == 0 ? std::nullopt
                                        : std::optional(fmt::format("{:08x}", number - 1)),
                .segmentId = AgentHistorySegmentID{"seg"},
                .segmentPath = "000000-seg.jsonl",
                .byteOffset = static_cast<uint64_t>(number) * 100,
                .byteLength = 100,
                .kind = number % 2 == 0 ? "message" : "a},",
                .timestamp = dateMs("2025-03-04T05:06:09Z"),
                .sequence = 0,
            });
  }
  const auto document = encodeStored(index);
  auto swapped = document;
  {
    // Two neighbouring records change places in the middle: keys out of order.
    const auto& [firstKey, first] = *std::next(index.entries.begin(), 200);
    const auto& [secondKey, second] = *std::next(index.entries.begin(), 201);
    // Builds a member exactly as it stands in the document, so that the pair can be found there by
    // its text. If the forms differed, find would give npos and replace would throw.
    const auto member = [](const std::string& key, const AgentHistoryIndexRecord& record) {
      return "\"" + key + "\":" + encodeStored(record);
    };
    const auto pair = member(firstKey, first) + "," + member(secondKey, second);
    swapped.replace(swapped.find(pair), pair.size(),
                    member(secondKey, second) + "," + member(firstKey, first));
  }
  for (std::size_t maxParts = 1; maxParts <= 6; ++maxParts) {
    SCOPED_TRACE(maxParts);
    std::vector<std::vector<std::string>> keysByPart(maxParts);
    AgentHistoryIndex read;
    std::mutex mutex;
    const auto version = readStoredIndexRecords(
        document, maxParts,
        [&](std::size_t part, std::string_view key, AgentHistoryIndexRecord&& record) {
          // The parts are read at once, so this callback can run on several threads while the key
          // lists and the index are shared between them. The check on the part number guards the
          // indexing below it.
          std::scoped_lock lock(mutex);
          ASSERT_LT(part, maxParts);
          keysByPart[part].emplace_back(key);
          read.entries.emplace(std::string(key), std::move(record));
        });
    ASSERT_EQ(version, 1);
    read.version = *version;
    EXPECT_EQ(read, index);
    std::vector<std::string> keys;
    std::size_t partsUsed = 0;
    for (const auto& part : keysByPart) {
      keys.insert(keys.end(), part.begin(), part.end());
      if (!part.empty()) ++partsUsed;
    }
    // The keys are joined in order of part number, so being sorted means that each part's keys
    // follow those of the part before, and not just that each part is sorted in itself.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // The lists count each call, while emplace drops a key it already holds. A record delivered
    // twice would leave the index looking right and be seen just here.
    EXPECT_EQ(keys.size(), index.entries.size());
    // Every part must have received at least one record. Otherwise a reader that quietly fell back
    // to a single part would pass all the checks above.
    EXPECT_EQ(partsUsed, maxParts);

    const auto ignore = [](std::size_t, std::string_view, AgentHistoryIndexRecord&&) {};
    EXPECT_EQ(readStoredIndexRecords(swapped, maxParts, ignore), std::nullopt);
    // An unknown member is added to one record near the start, right after a kind that looks like
    // a record's end. A single part that meets it must cause the whole document to be refused,
    // whatever the others make of their share.
    EXPECT_EQ(readStoredIndexRecords(replaced(document, "\"kind\":\"a},\"",
                                              "\"kind\":\"a},\",\"x\":1"),
                                     maxParts, ignore),
              std::nullopt);
  }
}

}  // namespace
}  // namespace brivel::agent
