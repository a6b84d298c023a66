/*
 * Checks how a single session entry, a tagged record of one of several kinds, is turned into JSON
 * and back. Text is parsed, the type key selects the kind, and that kind's fields are then
 * decoded; the tests follow this path with stored samples, then with broken input whose error kind
 * and coding path are compared. Several cases pin where a round trip is lossy: fractions of a
 * second, a held JSON null and message identifiers. The last test covers the trimming of session
 * names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "agent/session/session_entry.hpp"
#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using DecodingKind = platform::JsonDecodingError::Kind;

// A file that cannot be opened leaves the buffer empty, so the trouble would show when the text is
// parsed or at the size check in the test, not here.
Json loadEntriesFixture() {
  std::ifstream file(fixturesDirectory() + "/agent/session/entries.json");
  std::stringstream buffer;
  buffer << file.rdbuf();
  return platform::parseJson(buffer.str());
}

SessionEntry read(const std::string& text) {
  return platform::decode<SessionEntry>(platform::parseJson(text));
}

// Turns the expected exception into a value, so that a test can compare its kind, path and text.
// If nothing is thrown, the failure is recorded without stopping, and a placeholder error is
// returned because gtest's fatal assertions cannot be used in a function that returns a value.
platform::JsonDecodingError readError(const std::string& text) {
  try {
    (void)read(text);
  } catch (const platform::JsonDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "read without error: " << text;
  return platform::JsonDecodingError::dataCorrupted("");
}

TEST(SessionEntry, EveryKindRoundTripsItsStoredForm) {
  const auto stored = loadEntriesFixture();
  // Fatal on purpose: with an empty fixture the loop below would pass without checking anything.
  ASSERT_EQ(stored.size(), 10U);
  for (const auto& object : stored) {
    SCOPED_TRACE(object.dump());
    const auto entry = platform::decode<SessionEntry>(object);
    EXPECT_EQ(entry.wireType(), object["type"].get<std::string>());
    EXPECT_EQ(entry.id(), object["id"].get<std::string>());
    // A root entry is stored without the key, not with a null.
    EXPECT_EQ(entry.parentId().has_value(), object.contains("parentId"));
    // Exact key order: the tag first, then the record's fields in declaration order.
    EXPECT_EQ(platform::dumpJson(platform::encode(entry)), platform::dumpJson(object));
    // Two reads of one object tell whether decoding is repeatable. For messages it is not, so
    // their round trip rests on the text comparison above.
    const auto again = platform::decode<SessionEntry>(object);
    if (entry.getIf<MessageEntry>() != nullptr) {
      EXPECT_NE(again, entry);  // the message's identifier is made fresh on every read
    } else {
      EXPECT_EQ(again, entry);
    }
  }
}

TEST(SessionEntry, TimestampKeepsWholeSecondsOnly) {
  // 1797148800123 is written as 2026-12-13T08:00:00Z and read back as 1797148800000. The lost 123
  // milliseconds are enough to make the two entries unequal.
  const auto entry = SessionEntry::label(LabelEntry{"x", std::nullopt, 1797148800123, "y", "z"});
  const auto json = platform::encode(entry);
  EXPECT_EQ(json["timestamp"], "2026-12-13T08:00:00Z");
  const auto back = platform::decode<SessionEntry>(json);
  EXPECT_EQ(back.timestamp(), 1797148800000);
  EXPECT_NE(back, entry);
  EXPECT_EQ(back.id(), entry.id());
}

TEST(SessionEntry, UnknownTypeIsReadFirstAndNamedExactly) {
  // Matching is exact in letter case and spaces. The second text has no id and the third a numeric
  // one, yet the error still concerns type, which proves that type is examined before the other
  // fields.
  const struct {
    std::string text;
    std::string description;
  } cases[] = {
      {R"({"type":"Message","id":"a","timestamp":"2026-12-13T08:00:00Z"})",
       "Unknown SessionEntry type: Message"},
      {R"({"type":" message"})", "Unknown SessionEntry type:  message"},
      {R"({"type":"note","id":7})", "Unknown SessionEntry type: note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = readError(c.text);
    EXPECT_EQ(error.kind(), DecodingKind::dataCorrupted);
    EXPECT_EQ(error.description(), c.description);
    EXPECT_EQ(error.codingPath(), "type");
  }
  // Without a type the kind is not inferred from the message field: the key is reported as not
  // found.
  EXPECT_EQ(readError(R"({"id":"a","timestamp":"2026-12-13T08:00:00Z","message":{"role":"user",)"
                      R"("content":[],"timestamp":1}})")
                .kind(),
            DecodingKind::keyNotFound);
  EXPECT_EQ(readError(R"({"type":3})").kind(), DecodingKind::typeMismatch);
}

TEST(SessionEntry, MalformedFieldsFailTheEntry) {
  // Left open after the comma; each body below adds the type and closes the object. This also puts
  // type behind id and timestamp, so its place in the text cannot matter.
  const std::string head = R"({"id":"a","timestamp":"2026-12-13T08:00:00Z",)";
  // The kinds divide the faults: an absent required key is keyNotFound, null in a required field
  // valueNotFound, another JSON type such as "12" for a number typeMismatch, and an unknown word
  // such as the role "robot" dataCorrupted.
  const struct {
    std::string body;
    DecodingKind kind;
  } cases[] = {
      {R"("type":"model_change","modelId":"m"})", DecodingKind::keyNotFound},
      {R"("type":"reasoning_level_change","reasoningLevel":"minimal"})",
       DecodingKind::dataCorrupted},
      {R"("type":"compaction","summary":"s","firstKeptEntryId":"a","tokensBefore":"12"})",
       DecodingKind::typeMismatch},
      {R"("type":"message","message":{"role":"robot"}})", DecodingKind::dataCorrupted},
      {R"("type":"custom_message","customType":"c","content":[]})", DecodingKind::keyNotFound},
      {R"("type":"custom_message","customType":"c","content":[],"display":1})",
       DecodingKind::typeMismatch},
      {R"("type":"branch_summary","fromId":"root","summary":"s","fromHook":"no"})",
       DecodingKind::typeMismatch},
      {R"("type":"label","targetId":null})", DecodingKind::valueNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto error = readError(head + c.body);
    // Comparing the names instead of the enum values makes a failure readable.
    EXPECT_EQ(platform::toString(error.kind()), platform::toString(c.kind)) << error.what();
  }
  const auto badTime = readError(R"({"type":"label","id":"a","timestamp":"yesterday","targetId":"b"})");
  EXPECT_EQ(badTime.kind(), DecodingKind::dataCorrupted);
  EXPECT_EQ(badTime.codingPath(), "timestamp");
}

TEST(SessionEntry, NullsAndUnknownKeysReadAsAbsent) {
  // Holds an unknown key, note, and a null for each optional field. None of them is written again,
  // so encoding gives a shorter object than the one read.
  const auto entry = read(R"({"type":"branch_summary","id":"a","parentId":null,"note":1,)"
                          R"("timestamp":"2026-12-13T08:00:00Z","fromId":"root","summary":"s",)"
                          R"("details":null,"fromHook":null})");
  const auto& record = *entry.getIf<BranchSummaryEntry>();
  EXPECT_FALSE(record.parentId || record.details || record.fromHook);
  EXPECT_EQ(platform::dumpJson(platform::encode(entry)),
            R"({"type":"branch_summary","id":"a","timestamp":"2026-12-13T08:00:00Z",)"
            R"("fromId":"root","summary":"s"})");
  // An absent fromHook is not the same as false.
  auto withFalse = record;
  withFalse.fromHook = false;
  EXPECT_NE(SessionEntry::branchSummary(withFalse), entry);
}

TEST(SessionEntry, HeldJsonNullIsWrittenButReadsBackAbsent) {
  // The JSONValue() is a JSON null inside a filled optional, which differs from an empty optional.
  // Writing keeps the difference as "data":null, but reading turns it into an empty optional, so
  // the entry does not survive the round trip.
  const auto custom = SessionEntry::custom(CustomEntry{"a", std::nullopt, 0, "t", JSONValue()});
  const auto json = platform::encode(custom);
  ASSERT_TRUE(json.contains("data"));
  EXPECT_TRUE(json["data"].is_null());
  const auto back = platform::decode<SessionEntry>(json);
  EXPECT_FALSE(back.getIf<CustomEntry>()->data);
  EXPECT_NE(back, custom);

  // Here the two trailing optionals are empty, and their keys are left out altogether.
  const auto compaction =
      SessionEntry::compaction(CompactionEntry{"c", std::nullopt, 0, "s", "a", 5, std::nullopt, std::nullopt});
  EXPECT_EQ(platform::dumpJson(platform::encode(compaction)),
            R"({"type":"compaction","id":"c","timestamp":"1970-01-01T00:00:00Z","summary":"s",)"
            R"("firstKeptEntryId":"a","tokensBefore":5})");
}

TEST(SessionEntry, SessionNameTrimsSpacesAndTabsOnly) {
  // Besides space and tab, the no-break space U+00A0 and the ideographic space U+3000 are trimmed
  // at the ends. A newline stays, and so does a space between words.
  const struct {
    std::string name;
    std::string trimmed;
  } cases[] = {{" \tword \t", "word"}, {"  ", ""}, {"\n", "\n"}, {"\u00A0a b\u3000", "a b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimSessionName(c.name), c.trimmed);
  }
}

}  // namespace
}  // namespace brivel::agent
