/*
 * Holds the stored JSON of the event log to exact bytes, both for the lines of a segment and for
 * the manifest that lists the segments. Values built here are encoded and compared with fixture
 * files, then the fixtures are decoded and compared with the values. Two shortcuts, the direct
 * writer of entry lines and the quick reader of manifests, are checked against the general JSON
 * path, which serves as the reference. The remaining tests fix which input is refused, which is
 * tolerated and what counts as equal.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>

#include "agent/harness/agent_event_log_manifest.hpp"
#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/event_log_test_support.hpp"
#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

using event_log_testing::eventLogFixture;
using event_samples::sampleModel;
using event_samples::sampleUsage;
using history_testing::dateMs;
using platform::JsonDecodingError;

// These IDs also stand in the fixture files, and the segment IDs again inside the file names of
// the manifest test. Changing one here alone breaks the byte comparisons.
const AgentSessionID kRecordsSession{"9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d"};
const AgentEventSegmentID kRecordsFirstSegment{"5d0c6f1e-2b7a-4c39-9e84-0f3a1b2c4d5e"};
const AgentEventSegmentID kRecordsSecondSegment{"0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f"};
const AgentEventID kRecordsRootEvent{"6f1d2c3b-4a59-4e87-9d6c-5b4a3f2e1d0c"};
const AgentEventID kRecordsChildEvent{"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"};

// Sets just the two members that a stored session must have, so its encoding is
// {"cwd":"\/w","id":"s1"} with no key for an unset optional.
AgentSessionMetadata bareEventLogSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"s1"};
  session.cwd = "/w";
  return session;
}

// Relies on the defaults for the rest: the entry count and sequence are 0 and the optionals are
// unset, which the test of null optionals compares against.
AgentEventSegmentDescriptor bareDescriptor() {
  AgentEventSegmentDescriptor descriptor;
  descriptor.id = AgentEventSegmentID{"g"};
  return descriptor;
}

// Goes through the Json value and then the document writer, which escapes "/" as "\/". Expected
// texts in this file have to carry that escape.
template <class T>
std::string encodeEventLogDocument(const T& value) {
  return history_coding::encodeDocument(platform::encode(value));
}

// Either step can refuse the input: the parser for malformed text, the typed decode for a missing
// or wrong member. The tests expect a JsonDecodingError from both.
template <class T>
T decodeEventLogDocument(std::string_view bytes) {
  return platform::decode<T>(history_coding::decodeDocument(bytes));
}

// The two headers show the chain of segments: the one with sequence 0 has neither a previous
// segment nor a parent event, while the one with sequence 1 names both.
TEST(AgentEventSegmentLine, StoredFormsMatchFixtures) {
  const struct {
    std::string_view fixture;
    AgentEventSegmentLine line;
  } cases[] = {
      {"header_line.json",
       {AgentEventSegmentHeader{kRecordsSecondSegment, kRecordsSession, 1, kRecordsFirstSegment,
                                dateMs("2025-01-31T12:00:00Z"), kRecordsRootEvent}}},
      {"first_header_line.json",
       {AgentEventSegmentHeader{kRecordsFirstSegment, kRecordsSession, 0, std::nullopt,
                                dateMs("2025-01-31T12:00:00Z"), std::nullopt}}},
      {"entry_line.json",
       {AgentEventEntry{kRecordsChildEvent, kRecordsSession, kRecordsSecondSegment,
                        kRecordsRootEvent, dateMs("2025-01-31T12:00:05Z"),
                        AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high})}}},
      {"root_entry_line.json",
       {AgentEventEntry{
           kRecordsRootEvent, kRecordsSession, std::nullopt, std::nullopt,
           dateMs("2025-01-31T12:00:01Z"),
           AgentEvent::turnEnded(TurnEnded{TurnID{"4C1F0B2E-9A7D-4E55-8B21-6D3A0F9C7E10"},
                                           TurnEndReason::completed()})}}},
      {"footer_line.json",
       {AgentEventSegmentFooter{kRecordsFirstSegment, 1000, kRecordsRootEvent, kRecordsChildEvent,
                                dateMs("2025-01-31T13:00:00Z")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto fixture = eventLogFixture(c.fixture);
    // The fixtures are compared without a final newline, so it is added here; the encoder has to
    // end its line with exactly one.
    EXPECT_EQ(encodeEventSegmentLine(c.line), fixture + "\n");
    EXPECT_EQ(decodeEventSegmentLine(fixture + "\n"), c.line);
    // Headers and footers have no direct writer, so this extra check runs for the two entry cases
    // alone.
    if (const auto* entry = std::get_if<AgentEventEntry>(&c.line.record)) {
      EXPECT_EQ(encodeEventEntryLine(*entry), fixture + "\n");
    }
  }
}

// The direct writer of entry lines against the document path it replaces: the same bytes for
// the forms it writes itself, for what it hands to the document, and for texts whose escaping
// differs (controls, quotes, "/", non-ASCII, ill-formed UTF-8, a long tool output).
TEST(AgentEventSegmentLine, EntryLineWriterMatchesTheDocumentEncoding) {
  // Used below as a text, a model name, a header value, an object key and part of an ID, so that
  // escaping is compared in each of those places.
  const std::string tricky = "quote \" back \\ slash / tab \t nl \n bell \x07 del \x7f é 漢 🙂";
  // The first two bytes of a three-byte sequence, then 0xff, which occurs nowhere in UTF-8. Both
  // writers must treat the broken bytes alike.
  const std::string illFormed = "cut \xe2\x82 here \xff";
  std::string longOutput;
  // Adds up to 268,890 bytes, with a "/" and a newline to escape in each of the 20,000 lines.
  for (int line = 0; line < 20000; ++line) longOutput += "line " + std::to_string(line) + " /x\n";
  auto model = sampleModel();
  // The value searched for at the end of the test: a header value set on the model must not reach
  // the log.
  model.headers->insert({"x-api-key", "secret"});
  model.headers->insert({"X-\"Quoted\"/Note", tricky});
  model.name = tricky;
  // Numbers are a likely place for two writers to part ways: this one may be written with an
  // exponent, the next is negative, and the total cost below has a fraction to keep.
  model.cost.cacheRead = 1e-7;
  model.contextWindow = -1;
  auto usage = sampleUsage();
  usage.cost.total = 123456789.125;
  AgentMedia image;
  // Contains a zero byte and 0xff, so a writer that stopped at the zero or copied the bytes as
  // text would give a different line.
  image.source = AgentMedia::Source::bytes({0x89, 'P', 'N', 'G', 0, 0xff});
  image.mediaType = "image/png";
  image.filename = "a/b.png";
  // The keys are listed out of order, "z" before "B" and "y" before "x", so the writers have to
  // agree on key order as well as on escaping. The negative zero checks that they treat its sign
  // alike.
  const JSONValue arguments =
      JSONValue::Object{{"command", tricky},
                        {"timeout", 2.5},
                        {"z", JSONValue::Array{1, true}},
                        {"B", JSONValue::Object{{"y", -3}, {"x", nullptr}, {tricky, -0.0}}},
                        {"small", 1e-7}};
  const TurnID turn{"turn/1"};
  const LLMCallID call{"msg_" + tricky};
  const struct {
    std::string_view name;
    AgentEvent event;
  } cases[] = {
      {"text content", AgentEvent::contentCompleted(
                           {turn, ContentBlockID{"b.0"}, call, AgentContent::text(tricky)})},
      {"image content", AgentEvent::contentCompleted(
                            {turn, ContentBlockID{"b.1"}, call, AgentContent::image(image)})},
      {"tool call",
       AgentEvent::toolCallCompleted({turn, ToolCallID{"t1"}, call, "bash", arguments})},
      {"tool call with null arguments",
       AgentEvent::toolCallCompleted({turn, ToolCallID{"t2"}, call, "ls", JSONValue()})},
      {"call with everything",
       AgentEvent::llmCallCompleted({call, LLMRunPurpose::userTurn, model, "resp_1", usage})},
      {"call without the optionals",
       AgentEvent::llmCallCompleted(
           {call, LLMRunPurpose::userTurn, Model{}, std::nullopt, std::nullopt})},
      {"tool success",
       AgentEvent::toolCallExecutionCompleted(
           {ToolCallID{"t1"},
            ToolCallResult::success({AgentContent::text(longOutput), AgentContent::text(illFormed),
                                     AgentContent::image(image)})})},
      {"tool success without content",
       AgentEvent::toolCallExecutionCompleted({ToolCallID{"t3"}, ToolCallResult::success({})})},
      {"tool failure",
       AgentEvent::toolCallExecutionCompleted(
           {ToolCallID{"t4"}, ToolCallResult::failure(AgentFailure::tool("bash", tricky))})},
      {"turn ended", AgentEvent::turnEnded({turn, TurnEndReason::completed()})},
      {"other event", AgentEvent::toolsChanged({{"bash", illFormed}})},
      {"event without payload", AgentEvent::turnSettled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of the twelve events is written in two entries, one with both optional IDs and one with
    // neither, which makes 24 comparisons. The keys around the event change between them, and with
    // those the places where commas belong.
    const AgentEventEntry full{kRecordsChildEvent,
                               kRecordsSession,
                               kRecordsSecondSegment,
                               kRecordsRootEvent,
                               dateMs("2025-01-31T12:00:05Z"),
                               c.event};
    AgentEventEntry bare = full;
    bare.segmentId.reset();
    bare.parentId.reset();
    // The full entry has a plain ID, so this is where escaping in the entry's own ID is compared.
    bare.id = AgentEventID{tricky};
    for (const auto& entry : {full, bare}) {
      const auto line = encodeEventEntryLine(entry);
      // The braces wrap the entry in a segment line, which sends it through the general document
      // encoding.
      EXPECT_EQ(line, encodeEventSegmentLine({entry}));
      // Bites in the "call with everything" case, the one event that carries the altered model.
      // The comparison above would not notice a value that both writers let through.
      EXPECT_EQ(line.find("secret"), std::string::npos);
    }
  }
}

// JSON has no form for infinity, so the entry must fail as a whole. Both writers have to throw the
// same error type, or callers would see a difference between them.
TEST(AgentEventSegmentLine, EntryLineWriterRefusesNonFiniteNumbers) {
  Usage usage;
  usage.cost.total = std::numeric_limits<double>::infinity();
  const AgentEventEntry entry{kRecordsChildEvent,
                              kRecordsSession,
                              std::nullopt,
                              std::nullopt,
                              0,
                              AgentEvent::llmCallCompleted({LLMCallID{"c"}, LLMRunPurpose::userTurn,
                                                            Model{}, std::nullopt, usage})};
  EXPECT_THROW((void)encodeEventEntryLine(entry), platform::JsonEncodingError);
  EXPECT_THROW((void)encodeEventSegmentLine({entry}), platform::JsonEncodingError);
}

// The "sequence" key belongs to no member of an entry and is skipped, and a null ID reads like a
// missing one. The text also lacks the final newline, which the reader does not require.
TEST(AgentEventSegmentLine, ReadsNullOptionalsAndIgnoresForeignKeys) {
  const auto line = decodeEventSegmentLine(
      R"({"event":{"turnSettled":{}},"id":"e","parentId":null,"segmentId":null,"sequence":4,)"
      R"("sessionId":"s","timestamp":"2025-01-31T12:00:00Z","type":"entry"})");
  const auto* entry = std::get_if<AgentEventEntry>(&line.record);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->parentId, std::nullopt);
  EXPECT_EQ(entry->segmentId, std::nullopt);
  EXPECT_EQ(entry->event, AgentEvent::turnSettled());
}

// Three kinds of refusal are told apart: a required key is absent, a value has the wrong JSON type
// (the sequence "1" as a string), or the type fits but the content does not (the timestamp
// "yesterday").
TEST(AgentEventSegmentLine, RefusesLinesOfNoKnownForm) {
  const struct {
    std::string_view text;
    JsonDecodingError::Kind kind;
    // The key at which decoding stopped. The last case gives a footer's members under the type
    // "header"; several header keys are missing there, and "id" is the one reported.
    std::string_view codingPath;
  } cases[] = {
      {R"({"id":"e","sessionId":"s","timestamp":"2025-01-31T12:00:00Z","type":"entry"})",
       JsonDecodingError::Kind::keyNotFound, "event"},
      {R"({"event":{"turnSettled":{}},"id":"e","sessionId":"s","type":"entry"})",
       JsonDecodingError::Kind::keyNotFound, "timestamp"},
      {R"({"createdAt":"2025-01-31T12:00:00Z","id":"g","sequence":"1","sessionId":"s","type":"header"})",
       JsonDecodingError::Kind::typeMismatch, "sequence"},
      {R"({"event":{"turnSettled":{}},"id":"e","sessionId":"s","timestamp":"yesterday","type":"entry"})",
       JsonDecodingError::Kind::dataCorrupted, "timestamp"},
      {R"({"event":{"turnSettled":{}},"id":"e","sessionId":"s","timestamp":"2025-01-31T12:00:00Z"})",
       JsonDecodingError::Kind::keyNotFound, "type"},
      {R"({"event":{"turnSettled":{}},"id":"e","sessionId":"s","timestamp":"2025-01-31T12:00:00Z","type":"Entry"})",
       JsonDecodingError::Kind::dataCorrupted, "type"},
      {R"({"closedAt":"2025-01-31T12:00:00Z","entryCount":1,"segmentId":"g","type":"trailer"})",
       JsonDecodingError::Kind::dataCorrupted, "type"},
      {R"({"closedAt":"2025-01-31T12:00:00Z","entryCount":1,"segmentId":"g","type":"header"})",
       JsonDecodingError::Kind::keyNotFound, "id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // EXPECT_THROW would check the type alone; catching the error here gives access to its kind
    // and path. An exception of another type leaves the test body and googletest reports it as a
    // failure.
    try {
      (void)decodeEventSegmentLine(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.codingPath);
    }
  }
}

// The moved copy keeps the same event ID and differs in its segment alone, so equality has to look
// beyond the ID.
TEST(AgentEventSegmentLine, EqualityTellsKindsAndSegmentsApart) {
  const AgentEventEntry entry{
      kRecordsRootEvent,        kRecordsSession, kRecordsFirstSegment, std::nullopt, 0,
      AgentEvent::turnSettled()};
  auto moved = entry;
  moved.segmentId = kRecordsSecondSegment;
  EXPECT_NE(entry, moved);
  AgentEventSegmentHeader header;
  // The header takes the ID of the very segment that the entry names, yet a line holding the one
  // never equals a line holding the other.
  header.id = kRecordsFirstSegment;
  EXPECT_NE(AgentEventSegmentLine{entry}, AgentEventSegmentLine{header});
  EXPECT_EQ(encodeEventLogDocument(AgentEventSegmentID{""}), R"("")");
  EXPECT_EQ(decodeEventLogDocument<AgentEventSegmentID>(R"("")"), AgentEventSegmentID{""});
}

// The rolled manifest lists a filled segment and an empty successor that points back to it. The
// successor has a count of 0 and no first or last event. Each path is the sequence padded to six
// digits, then the segment ID, so sequence 1 starts with "000001-".
TEST(AgentEventLogManifest, StoredFormsMatchFixtures) {
  const AgentEventLogManifest fresh{bareEventLogSession(), {}};
  const AgentEventLogManifest rolled{
      AgentSessionMetadata{kRecordsSession, "/home/ada/project", "Refactor / parser",
                           kRecordsChildEvent, kRecordsSecondSegment,
                           AgentSessionID{"1e2d3c4b-5a69-4788-9a0b-1c2d3e4f5a6b"},
                           AgentEventID{"3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b9a"}},
      {AgentEventSegmentDescriptor{kRecordsFirstSegment, 0, std::nullopt, kRecordsRootEvent,
                                   kRecordsChildEvent, 1000,
                                   "000000-5d0c6f1e-2b7a-4c39-9e84-0f3a1b2c4d5e.jsonl"},
       AgentEventSegmentDescriptor{kRecordsSecondSegment, 1, kRecordsFirstSegment, std::nullopt,
                                   std::nullopt, 0,
                                   "000001-0b8e2f71-9c3d-4e5a-8b6f-1a2b3c4d5e6f.jsonl"}}};
  const struct {
    std::string_view fixture;
    AgentEventLogManifest manifest;
  } cases[] = {{"new_manifest.json", fresh}, {"manifest.json", rolled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto fixture = eventLogFixture(c.fixture);
    // Unlike a segment line, the manifest is compared without an added newline.
    EXPECT_EQ(encodeEventLogDocument(c.manifest), fixture);
    EXPECT_EQ(decodeEventLogDocument<AgentEventLogManifest>(fixture), c.manifest);
  }
}

// The keys "extra", "size" and "tags" are unknown and the nulls stand for unset members.
TEST(AgentEventLogManifest, NullOptionalsAndForeignKeysReadAsAbsent) {
  const auto manifest = decodeEventLogDocument<AgentEventLogManifest>(
      R"({"extra":1,"segments":[{"entryCount":0,"firstEventId":null,"id":"g","lastEventId":null,)"
      R"("path":null,"previousSegmentId":null,"sequence":0,"size":9}],)"
      R"("session":{"currentLeaf":null,"cwd":"\/w","id":"s1","title":null,"tags":[]}})");
  EXPECT_EQ(manifest, (AgentEventLogManifest{bareEventLogSession(), {bareDescriptor()}}));
  // Writing the manifest back drops both the foreign keys and the nulls, so a read followed by a
  // write does not preserve them.
  EXPECT_EQ(
      encodeEventLogDocument(manifest),
      R"({"segments":[{"entryCount":0,"id":"g","sequence":0}],"session":{"cwd":"\/w","id":"s1"}})");
}

// Null stands in for an absent optional but not for a required member: a null "cwd" is refused
// just like a missing one. An optional member still has to have the right type, hence the title 7.
TEST(AgentEventLogManifest, RefusesMissingRequiredMembers) {
  const std::string_view cases[] = {
      R"({"segments":[]})",
      R"({"session":{"cwd":"\/w","id":"s1"}})",
      R"({"segments":[],"session":{"id":"s1"}})",
      R"({"segments":[],"session":{"cwd":null,"id":"s1"}})",
      R"({"segments":[{"id":"g","sequence":0}],"session":{"cwd":"\/w","id":"s1"}})",
      R"({"segments":[{"entryCount":0,"sequence":0}],"session":{"cwd":"\/w","id":"s1"}})",
      R"({"segments":[{"entryCount":0,"id":"g"}],"session":{"cwd":"\/w","id":"s1"}})",
      R"({"segments":[],"session":{"cwd":"\/w","id":"s1","title":7}})",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)decodeEventLogDocument<AgentEventLogManifest>(text), JsonDecodingError);
  }
}

TEST(AgentEventLogManifest, StoredManifestReadsAsTheFullDecodeDoes) {
  // The writer's own form is read straight from the text; any other shape, malformed or not,
  // gives what the full decode gives.
  const std::string writerForm =
      R"({"segments":[{"entryCount":10,"firstEventId":"e1","id":"g","lastEventId":"e9",)"
      R"("path":"000000-g.jsonl","sequence":0},{"entryCount":0,"id":"h",)"
      R"("previousSegmentId":"g","sequence":-1}],"session":{"currentLeaf":"e9","cwd":"\/w",)"
      R"("id":"s1"}})";
  // One descriptor's text in a manifest of session s1.
  const auto listing = [](std::string_view descriptor) {
    // The text goes in unchecked, so a case can also damage the list around it: the one ending in
    // "," leaves a dangling comma in the array.
    return R"({"segments":[)" + std::string(descriptor) + R"(],"session":{"cwd":"\/w","id":"s1"}})";
  };
  // Many cases differ from the writer's form in one detail: key order, a space, an escaped or
  // non-ASCII ID, a repeated key, an odd number or trailing text. The count of twenty nines is too
  // large for 64 bits.
  const std::string cases[] = {
      eventLogFixture("new_manifest.json"),
      eventLogFixture("manifest.json"),
      writerForm,
      R"({"segments":[],"session":{"cwd":"\/w","id":"s1"}})",
      R"({"extra":1,"segments":[{"entryCount":0,"firstEventId":null,"id":"g","lastEventId":null,)"
      R"("path":null,"previousSegmentId":null,"sequence":0,"size":9}],)"
      R"("session":{"currentLeaf":null,"cwd":"\/w","id":"s1","title":null,"tags":[]}})",
      listing(R"({"id":"g","entryCount":0,"sequence":0})"),
      listing(R"({"entryCount": 0,"id":"g","sequence":0})"),
      listing(R"({"entryCount":0,"id":"\u0067","sequence":0})"),
      listing(R"({"entryCount":0,"id":"g\/","sequence":0})"),
      listing("{\"entryCount\":0,\"id\":\"g\xC3\xA9\",\"sequence\":0}"),
      listing(R"({"entryCount":0,"id":"g","sequence":0,"sequence":1})"),
      listing(R"({"entryCount":00,"id":"g","sequence":0})"),
      listing(R"({"entryCount":-0,"id":"g","sequence":0})"),
      listing(R"({"entryCount":1.5,"id":"g","sequence":0})"),
      listing(R"({"entryCount":99999999999999999999,"id":"g","sequence":0})"),
      listing(R"({"entryCount":0,"id":"g","sequence":0},)"),
      listing(R"({"entryCount":0,"id":"g","sequence":0})") + " ",
      listing(R"({"entryCount":0,"id":"g","sequence":0})") + "}",
      R"({"segments":[{"entryCount":0,"id":"g","sequence":0}],"session":{"cwd":"\/w"}})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    // Stays empty when the full decode refuses the text. The expected outcome is thus computed for
    // each case and not written down, so a change in the general decoder moves the expectation
    // with it.
    std::optional<AgentEventLogManifest> full;
    try {
      full = decodeEventLogDocument<AgentEventLogManifest>(text);
    } catch (const JsonDecodingError&) {
    }
    if (full) {
      EXPECT_EQ(decodeStoredManifest(text), *full);
    } else {
      EXPECT_THROW((void)decodeStoredManifest(text), JsonDecodingError);
    }
  }
  // The loop would also pass if both readers refused this text, so its two segments are confirmed
  // separately.
  EXPECT_EQ(decodeStoredManifest(writerForm).segments.size(), 2U);
}

TEST(AgentEventLogManifest, EqualityIsFieldByFieldAndOrdered) {
  auto unnamed = bareDescriptor();
  auto named = unnamed;
  // A path that is set, even to an empty text, differs from no path at all.
  named.path = "";
  EXPECT_NE(unnamed, named);
  auto session = bareEventLogSession();
  auto titled = session;
  titled.title = "Other";
  EXPECT_NE(session, titled);
  // The same two descriptors in swapped order: the list of segments is compared as a sequence, not
  // as a set.
  EXPECT_NE((AgentEventLogManifest{session, {unnamed, named}}),
            (AgentEventLogManifest{session, {named, unnamed}}));
}

}  // namespace
}  // namespace brivel::agent
