/*
 * Pins down the plain value types that surround the session library: their JSON forms, their error
 * texts and their equality. Records are encoded and compared with stored fixtures as text, then
 * decoded from the same fixtures and compared as values, so both directions must agree on one
 * form. Tables of small JSON texts mark what decoding accepts and what it must refuse with a
 * JsonDecodingError. The error types are checked through their factory functions, since callers
 * rely on both the kind and the exact message.
 */
#include <gtest/gtest.h>

#include "agent/session/session_create_options.hpp"
#include "agent/session/session_library_diagnostic.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_line_parser_error.hpp"
#include "agent/session/session_list_result.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using testing::libraryFixture;

// A default result must have both lists empty and compare equal to another default one, so
// equality cannot depend on anything but the contents.
TEST(SessionLibraryRecords, EmptyListResultsAreEqual) {
  const SessionListResult first;
  EXPECT_TRUE(first.sessions.empty());
  EXPECT_TRUE(first.diagnostics.empty());
  EXPECT_EQ(first, SessionListResult{});
}

// Setting the working directory and the parent path must not fill in an origin: both origin fields
// stay empty optionals, not empty strings.
TEST(SessionLibraryRecords, CreateOptionsWithoutOriginLeaveItAbsent) {
  SessionCreateOptions options;
  options.cwd = "/w";
  options.parentSessionPath = "/lib/x";
  EXPECT_FALSE(options.originSessionId);
  EXPECT_FALSE(options.originEventId);
}

// Encoding is compared as text, so the order of the keys and the compact spacing are part of what
// is checked, not just the values.
TEST(SessionMetadataCoding, WritesTheEightFixedKeysAndOptionalsOnlyWhenPresent) {
  SessionMetadata bare;
  bare.id = "s";
  bare.cwd = "/w";
  // The time falls on a whole second because the written form has no fraction; a finer time could
  // not come back equal from the text.
  bare.createdAt = *platform::parseIso8601("2025-03-14T09:15:02Z");
  // Absent optionals must leave no key at all, not a null, while an empty tag list is still
  // written as [] and false flags are still written out.
  EXPECT_EQ(platform::dumpJson(platform::encode(bare)),
            R"({"id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":[],)"
            R"("pinned":false,"starred":false,"archived":false,"deleted":false})");

  SessionMetadata full;
  full.id = "5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  full.cwd = "/Users/user/proj";
  full.createdAt = bare.createdAt;
  full.name = "Parser work";
  full.parentSessionId = "7a1b2c3d-0000-4000-8000-000000000001";
  full.originEventId = "a1b2c3d4";
  full.filePath = "/lib/__Users__user__proj/20250314_091502_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  full.summary = "Refactor the parser";
  full.tags = {"a", "b"};
  full.starred = true;
  full.archived = true;
  full.agentName = "coder";
  full.model = "claude-sonnet";
  full.route = "anthropic/claude-sonnet";
  full.reasoning = ReasoningLevel::max;
  full.sandboxMode = "workspace-write";
  const auto fixture = libraryFixture("session_metadata_full.json");
  // The fixture is read byte for byte, so even a newline at its end would make this comparison
  // fail.
  EXPECT_EQ(platform::dumpJson(platform::encode(full)), fixture);
  // The opposite direction guards against a field that is written but not read back, which the
  // text comparison alone would miss.
  EXPECT_EQ(platform::decode<SessionMetadata>(platform::parseJson(fixture)), full);
  // Fields the app adds to an archived session come back too.
  full.archivedAt = 1'700'000'000'000;
  // The archive time and the count are set after the fixture comparisons because the fixture
  // describes the record without them; from here on the record is checked only against its own
  // encoding.
  full.messageCount = 12;
  EXPECT_EQ(platform::decode<SessionMetadata>(platform::encode(full)), full);
}

// Decoding is strict about the fixed keys but lenient about additions: each failing case spoils
// one thing in an otherwise valid record, except the last, which is not an object at all.
TEST(SessionMetadataCoding, DecodingRequiresTheFixedKeysAndChecksEveryType) {
  // The members come without the surrounding braces, so that a case can append more of them, as in
  // "{" + fixed + ",\"name\":7" + "}".
  const std::string fixed =
      R"("id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":[],)"
      R"("pinned":false,"starred":false,"archived":false,"deleted":false)";
  // A null is accepted for the optional name and reasoning and an unknown key is ignored, but a
  // null for the required pinned flag fails. No value is converted to fit: 0 does not stand for
  // false in archived, and a single number among the tags spoils the whole record.
  const struct {
    std::string json;
    bool decodes;
  } cases[] = {
      {"{" + fixed + "}", true},
      {"{" + fixed + R"(,"name":null,"reasoning":null,"extra":[1]})", true},
      {"{" + fixed + R"(,"reasoning":"max"})", true},
      {R"({"id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z",)"
       R"("pinned":false,"starred":false,"archived":false,"deleted":false})",
       false},
      {R"({"id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":[],)"
       R"("pinned":null,"starred":false,"archived":false,"deleted":false})",
       false},
      {R"({"id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":[],)"
       R"("pinned":false,"starred":false,"archived":0,"deleted":false})",
       false},
      {R"({"cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":[],)"
       R"("pinned":false,"starred":false,"archived":false,"deleted":false})",
       false},
      {R"({"id":"s","cwd":"/w","createdAt":"yesterday","tags":[],)"
       R"("pinned":false,"starred":false,"archived":false,"deleted":false})",
       false},
      {"{" + fixed + R"(,"reasoning":"extreme"})", false},
      {"{" + fixed + R"(,"name":7})", false},
      {R"({"id":"s","cwd":"/w","createdAt":"2025-03-14T09:15:02Z","tags":["a",1],)"
       R"("pinned":false,"starred":false,"archived":false,"deleted":false})",
       false},
      {"[]", false},
  };
  for (const auto& testCase : cases) {
    // The failing JSON is added to the report, since the cases share the same expectation lines
    // and could not be told apart otherwise.
    SCOPED_TRACE(testCase.json);
    // Parsing stays outside the expectations: each case is well-formed JSON, so a refusal must
    // come from decoding and not from the syntax.
    const auto json = platform::parseJson(testCase.json);
    if (testCase.decodes) {
      EXPECT_NO_THROW((void)platform::decode<SessionMetadata>(json));
    } else {
      // The type matters as much as the throw, because an exception of an unrelated type fails the
      // case too.
      EXPECT_THROW((void)platform::decode<SessionMetadata>(json), platform::JsonDecodingError);
    }
  }
  // Not throwing says nothing about the values, so two of the accepted forms are decoded again and
  // looked at: a missing name stays absent, and "max" becomes the matching level.
  const auto withoutName = platform::decode<SessionMetadata>(platform::parseJson("{" + fixed + "}"));
  EXPECT_FALSE(withoutName.name);
  EXPECT_EQ(platform::decode<SessionMetadata>(
                platform::parseJson("{" + fixed + R"(,"reasoning":"max"})"))
                .reasoning,
            ReasoningLevel::max);
}

// One fixture serves both directions, so a change to a key's name or place has to be made in the
// fixture as well.
TEST(SessionLibraryDiagnostic, MatchesFixtureAndRoundTrips) {
  const SessionLibraryDiagnostic diagnostic{
      .severity = SessionLibraryDiagnosticSeverity::error,
      .operation = "read session manifest",
      .path = "/tmp/lib/__Users__user__proj/20250314_091502_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94",
      .reason = "No such file or directory"};
  EXPECT_EQ(platform::dumpJson(platform::encode(diagnostic)), libraryFixture("diagnostic.json"));
  EXPECT_EQ(platform::decode<SessionLibraryDiagnostic>(
                platform::parseJson(libraryFixture("diagnostic.json"))),
            diagnostic);
}

// All four keys are required, and the severity must match its text exactly: "Error" fails just as
// the unknown "fatal" does, while an extra key is ignored.
TEST(SessionLibraryDiagnostic, DecodingIsStrictAboutKeysAndSeverity) {
  const struct {
    std::string_view json;
    bool decodes;
  } cases[] = {
      {R"({"severity":"warning","operation":"o","path":"p","reason":"r"})", true},
      {R"({"severity":"error","operation":"o","path":"p","reason":"r","extra":1})", true},
      {R"({"severity":"error","operation":"o","path":"p"})", false},
      {R"({"severity":"Error","operation":"o","path":"p","reason":"r"})", false},
      {R"({"severity":"fatal","operation":"o","path":"p","reason":"r"})", false},
      {R"({"severity":"error","operation":1,"path":"p","reason":"r"})", false},
  };
  // As for the metadata, the JSON is parsed first, so that a JsonDecodingError can come only from
  // reading the record.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    const auto json = platform::parseJson(testCase.json);
    if (testCase.decodes) {
      EXPECT_NO_THROW((void)platform::decode<SessionLibraryDiagnostic>(json));
    } else {
      EXPECT_THROW((void)platform::decode<SessionLibraryDiagnostic>(json),
                   platform::JsonDecodingError);
    }
  }
}

// The conversion from text reports an unknown severity by an empty result instead of throwing; it
// is up to the caller to turn that into an error.
TEST(SessionLibraryDiagnostic, SeverityTextsAreCaseSensitive) {
  EXPECT_EQ(sessionLibraryDiagnosticSeverityFromString("warning"),
            SessionLibraryDiagnosticSeverity::warning);
  EXPECT_EQ(sessionLibraryDiagnosticSeverityFromString("error"),
            SessionLibraryDiagnosticSeverity::error);
  EXPECT_FALSE(sessionLibraryDiagnosticSeverityFromString("Warning"));
  EXPECT_FALSE(sessionLibraryDiagnosticSeverityFromString("WARNING"));
  EXPECT_EQ(toString(SessionLibraryDiagnosticSeverity::warning), "warning");
}

// Each row names a factory, the kind it must set and the full message. The last three factories
// take a path that has to appear inside the message, so \"/etc\" given to outsideLibrary is found
// again in its text.
TEST(SessionLibraryError, CasesCarryTheirTextsAndCompareByCase) {
  const struct {
    SessionLibraryError error;
    SessionLibraryError::Kind kind;
    std::string_view text;
  } cases[] = {
      {SessionLibraryError::missingFilePath(), SessionLibraryError::Kind::missingFilePath,
       "The session has no location on disk."},
      {SessionLibraryError::emptySource(), SessionLibraryError::Kind::emptySource,
       "The session source is empty or missing."},
      {SessionLibraryError::malformedHeader(), SessionLibraryError::Kind::malformedHeader,
       "The session header is malformed."},
      {SessionLibraryError::sessionNotFound("/lib/w/s"),
       SessionLibraryError::Kind::sessionNotFound, "The session at /lib/w/s no longer exists."},
      {SessionLibraryError::outsideLibrary("/etc"), SessionLibraryError::Kind::outsideLibrary,
       "The path /etc is not a session directory of this library."},
      {SessionLibraryError::invalidWorkingDirectory(".."),
       SessionLibraryError::Kind::invalidWorkingDirectory,
       "The working directory \"..\" is not an absolute path."},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    EXPECT_EQ(testCase.error.kind(), testCase.kind);
    // Wrapping what() in a view compares the characters; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(std::string_view(testCase.error.what()), testCase.text);
  }
  // The two sides are built separately, so equality must come from the contents and not from being
  // the same object.
  EXPECT_EQ(SessionLibraryError::missingFilePath(), SessionLibraryError::missingFilePath());
  EXPECT_FALSE(SessionLibraryError::missingFilePath() == SessionLibraryError::emptySource());
}

// The parser's messages put the caller's detail after a colon, and an invalid entry also names its
// line, both in the text and through line().
TEST(SessionLineParserError, CasesCarryTheirTexts) {
  const auto header = SessionLineParserError::invalidHeader("bad");
  EXPECT_EQ(header.kind(), SessionLineParserError::Kind::invalidHeader);
  EXPECT_STREQ(header.what(), "The session file's header is not valid: bad");
  const auto entry = SessionLineParserError::invalidEntry(4, "bad");
  EXPECT_EQ(entry.line(), 4);
  EXPECT_STREQ(entry.what(), "Line 4 of the session file is not a valid entry: bad");
  EXPECT_STREQ(SessionLineParserError::missingHeader().what(),
               "The session file has no header line.");
  EXPECT_EQ(entry, SessionLineParserError::invalidEntry(4, "bad"));
  EXPECT_FALSE(entry == SessionLineParserError::invalidEntry(5, "bad"));
}

}  // namespace
}  // namespace brivel::agent
