/*
 * Checks that the JSON documents stored with a session, its header and its app metadata, are
 * written exactly as the fixture files have them and read back to equal values. Writing goes from
 * struct through platform::encode to encodeSessionDocument; reading goes back through
 * parseSessionDocument and platform::decode. The remaining cases feed hand-written JSON to the
 * reading side, to fix which omissions are tolerated and which end in JsonDecodingError. The tests
 * share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include "agent/session/app_session_metadata_document.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using testing::libraryFixture;

// Dereferences the parse result unchecked, so pass it nothing but valid date literals.
int64_t dateAt(std::string_view iso) { return *platform::parseIso8601(iso); }

// Runs both reading stages, so a syntax error and a badly typed field can be tested through the
// same call.
SessionHeader readHeader(std::string_view text) {
  return platform::decode<SessionHeader>(parseSessionDocument(text));
}

TEST(SessionDocuments, HeaderMatchesFixtures) {
  // The fraction of 750 milliseconds is there to pin how such a time is written. The child below
  // falls on a whole second and is the one that is also read back and compared.
  SessionHeader minimal;
  minimal.id = "5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  minimal.timestamp = dateAt("2025-03-14T09:15:02.750Z");
  minimal.cwd = "/Users/user/proj";
  EXPECT_EQ(encodeSessionDocument(platform::encode(minimal)),
            libraryFixture("manifest_minimal.json"));

  SessionHeader child;
  child.id = "7a1b2c3d-0000-4000-8000-000000000001";
  child.timestamp = dateAt("2025-03-14T09:20:00Z");
  child.cwd = "/Users/user/proj";
  child.originSessionId = "5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  child.originEventId = "a1b2c3d4";
  child.parentSession =
      "/lib/__Users__user__proj/20250314_091502_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  EXPECT_EQ(encodeSessionDocument(platform::encode(child)), libraryFixture("manifest_child.json"));
  EXPECT_EQ(readHeader(libraryFixture("manifest_child.json")), child);
}

TEST(SessionDocuments, HeaderReadingIsLenientWhereItMayBe) {
  // A foreign type is accepted, an absent version reads as 1 and a null originSessionId counts as
  // absent.
  const auto header = readHeader(
      R"({"type":"other","id":"i","timestamp":"2025-03-14T09:15:02Z","cwd":"/a/b","originSessionId":null})");
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.cwd, "/a/b");
  EXPECT_FALSE(header.originSessionId);
  // An escaped slash is plain JSON for the same character, so the path must come out without the
  // backslash.
  EXPECT_EQ(readHeader(R"({"id":"i","timestamp":"2025-03-14T09:15:02Z","cwd":"\/a"})").cwd, "/a");
  // A version other than 1 is kept as stored, and an empty cwd passes at this level.
  EXPECT_EQ(readHeader(R"({"version":3,"id":"i","timestamp":"2025-03-14T09:15:02Z","cwd":""})")
                .version,
            3);
}

TEST(SessionDocuments, HeaderReadingRefusesBadDocuments) {
  // In order: no id, no timestamp, no cwd, a fraction of a second, a text that is no date, a
  // number as id, and text that is not JSON. All must surface as the same exception type, so
  // callers need one handler.
  const std::string_view cases[] = {
      R"({"timestamp":"2025-03-14T09:15:02Z","cwd":"/a"})",
      R"({"id":"i","cwd":"/a"})",
      R"({"id":"i","timestamp":"2025-03-14T09:15:02Z"})",
      R"({"id":"i","timestamp":"2025-03-14T09:15:02.500Z","cwd":"/a"})",
      R"({"id":"i","timestamp":"yesterday","cwd":"/a"})",
      R"({"id":7,"timestamp":"2025-03-14T09:15:02Z","cwd":"/a"})",
      "not json",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)readHeader(text), platform::JsonDecodingError);
  }
}

TEST(SessionDocuments, MetadataDocumentMatchesFixtures) {
  AppSessionMetadataDocument named;
  named.title = "X";
  named.tags = {"t"};
  named.pinned = true;
  EXPECT_EQ(encodeSessionDocument(platform::encode(named)), libraryFixture("metadata_named.json"));

  // Goes through from() instead of filling the document by hand, so the fixture also covers the
  // conversion from SessionMetadata.
  SessionMetadata metadata;
  metadata.name = "Parser work";
  metadata.summary = "Refactor the parser";
  metadata.tags = {"a", "b"};
  metadata.starred = true;
  metadata.archived = true;
  metadata.agentName = "coder";
  metadata.model = "claude-sonnet";
  metadata.route = "anthropic/claude-sonnet";
  metadata.reasoning = ReasoningLevel::high;
  metadata.sandboxMode = "workspace-write";
  const auto full = AppSessionMetadataDocument::from(metadata);
  EXPECT_EQ(encodeSessionDocument(platform::encode(full)), libraryFixture("metadata_full.json"));
  EXPECT_EQ(platform::decode<AppSessionMetadataDocument>(
                parseSessionDocument(libraryFixture("metadata_full.json"))),
            full);

  // An archive keeps when it happened and how many messages the session had.
  AppSessionMetadataDocument archived;
  archived.archived = true;
  archived.archivedAt = 1'700'000'000'000;
  archived.messageCount = 4;
  EXPECT_EQ(encodeSessionDocument(platform::encode(archived)),
            libraryFixture("metadata_archived.json"));
  EXPECT_EQ(platform::decode<AppSessionMetadataDocument>(
                parseSessionDocument(libraryFixture("metadata_archived.json"))),
            archived);
}

TEST(SessionDocuments, MetadataDocumentRequiresTagsAndFlags) {
  // These five keys are the required ones. A null title reads as absent, which is why the result
  // equals a default document.
  const auto minimal = platform::decode<AppSessionMetadataDocument>(parseSessionDocument(
      R"({"tags":[],"pinned":false,"starred":false,"archived":false,"deleted":false,"title":null})"));
  EXPECT_EQ(minimal, AppSessionMetadataDocument{});
  // A flag may be neither left out nor null, unlike title above, and a reasoning level outside the
  // known set fails the whole document instead of being dropped.
  const std::string_view refused[] = {
      "",
      R"({"pinned":false,"starred":false,"archived":false,"deleted":false})",
      R"({"tags":[],"starred":false,"archived":false,"deleted":false})",
      R"({"tags":[],"pinned":null,"starred":false,"archived":false,"deleted":false})",
      R"({"tags":[],"pinned":false,"starred":false,"archived":false,"deleted":false,"reasoning":"minimal"})",
  };
  for (const auto text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)platform::decode<AppSessionMetadataDocument>(parseSessionDocument(text)),
                 platform::JsonDecodingError);
  }
}

}  // namespace
}  // namespace brivel::agent
