/*
 * Covers the records behind the agent's own message kinds: shell runs, custom messages, the two
 * summaries and mailbox messages. Each is read and written directly, without the surrounding
 * AgentMessage, so its own reader and writer are what is tested. Fixtures serve twice, first for
 * the round trip and then, with a key removed or spoiled, for the errors. In between come default
 * values, the factories that take a plain text and the shape of the mailbox kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/messages/bash_execution_message.hpp"
#include "agent/messages/branch_summary_message.hpp"
#include "agent/messages/compaction_summary_message.hpp"
#include "agent/messages/custom_message.hpp"
#include "agent/messages/mailbox_message.hpp"
#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

// Works for any record with a JSON form, equality and a messageId. Two reads of the same JSON must
// differ, because each draws a new identifier, and become equal once that one field is aligned.
template <class Record>
void expectStoredFormRoundTrips(const char* fixture) {
  SCOPED_TRACE(fixture);
  const auto stored = test::loadMessageFixture(fixture);
  const auto record = platform::decode<Record>(stored);
  EXPECT_EQ(platform::encode(record), stored);
  auto again = platform::decode<Record>(stored);
  EXPECT_NE(again, record);
  again.messageId = record.messageId;
  EXPECT_EQ(again, record);
}

TEST(HarnessMessages, StoredFormsRoundTrip) {
  expectStoredFormRoundTrips<BashExecutionMessage>("bash_execution.json");
  expectStoredFormRoundTrips<CustomMessage>("custom.json");
  expectStoredFormRoundTrips<BranchSummaryMessage>("branch_summary.json");
  expectStoredFormRoundTrips<CompactionSummaryMessage>("compaction_summary.json");
  expectStoredFormRoundTrips<MailboxMessage>("mailbox.json");
}

TEST(HarnessMessages, BashExecutionDefaults) {
  // The input has no "role", and the record's reader does not ask for it; the writer adds it.
  const auto read = platform::decode<BashExecutionMessage>(platform::parseJson(
      R"({"command":"pwd","output":"","exitCode":null,"fullOutputPath":null,"timestamp":4})"));
  EXPECT_FALSE(read.cancelled);
  EXPECT_FALSE(read.truncated);
  // An absent key and a null both read as unset. For the exit code this tests presence and not the
  // number, so a stored 0 would count as set.
  EXPECT_FALSE(read.exitCode || read.fullOutputPath || read.excludeFromContext);
  // The two flags are written even when false, whereas unset optional members are left out
  // altogether.
  EXPECT_EQ(platform::encode(read),
            platform::parseJson(R"({"role":"bashExecution","command":"pwd","output":"",)"
                                R"("cancelled":false,"truncated":false,"timestamp":4})"));
  // An exit code of 0 is not the same as none.
  auto exited = read;
  exited.exitCode = 0;
  EXPECT_NE(exited, read);
  EXPECT_EQ(platform::encode(exited)["exitCode"], 0);
}

// A missing "display" and a null both mean true, and the value is then written out explicitly.
// Absent details stay out of the JSON.
TEST(HarnessMessages, CustomMessageIsDisplayedUnlessStoredOtherwise) {
  for (const auto* text : {R"({"customType":"note","content":[],"timestamp":5})",
                           R"({"customType":"note","content":[],"display":null,"timestamp":5})"}) {
    SCOPED_TRACE(text);
    const auto read = platform::decode<CustomMessage>(platform::parseJson(text));
    EXPECT_TRUE(read.display);
    EXPECT_FALSE(read.details);
    EXPECT_EQ(platform::encode(read),
              platform::parseJson(R"({"role":"custom","customType":"note","content":[],)"
                                  R"("display":true,"timestamp":5})"));
  }
}

TEST(HarnessMessages, CustomAndMailboxMessagesMadeFromATextHoldOneTextBlock) {
  // An empty text must still give one block that holds "", not an empty list.
  for (const std::string text : {"note text", ""}) {
    SCOPED_TRACE(text);
    const auto custom =
        CustomMessage::fromText("note", text, false, JSONValue("d"), 5, "m1");
    // The expected record is built member by member with the same identifier, since equality
    // covers that too.
    EXPECT_EQ(custom, (CustomMessage{"note", {ContentBlock::text(text)}, false,
                                     JSONValue("d"), 5, "m1"}));
    const auto mailbox = MailboxMessage::fromText(MailboxContent::Kind::job("j1"), text, 7, "m2");
    EXPECT_EQ(mailbox,
              (MailboxMessage{MailboxContent::Kind::job("j1"), {ContentBlock::text(text)}, 7, "m2"}));
  }
  // Left out, the identifier is fresh and a mailbox message is stamped now.
  const auto first = CustomMessage::fromText("note", "x", true, std::nullopt, 5);
  EXPECT_NE(first.messageId, CustomMessage::fromText("note", "x", true, std::nullopt, 5).messageId);
  // Taken before the message is made, so the stamp can't be earlier. The check allows equal values
  // because both calls may fall in the same millisecond.
  const auto before = nowMs();
  const auto stamped = MailboxMessage::fromText(MailboxContent::Kind::trigger("t"), "x");
  EXPECT_GE(stamped.timestamp, before);
  EXPECT_NE(stamped.messageId,
            MailboxMessage::fromText(MailboxContent::Kind::trigger("t"), "x").messageId);
}

// The kind is stored as an object whose single key names the case, with the details inside:
// {"external":{"name":"ci"}}.
TEST(HarnessMessages, MailboxKindIsCaseKeyed) {
  const MailboxMessage message{
      MailboxContent::Kind::external("ci"), {ContentBlock::text("build green")}, 9, "id"};
  EXPECT_EQ(platform::encode(message),
            platform::parseJson(R"({"role":"mailbox","kind":{"external":{"name":"ci"}},)"
                                R"("body":[{"type":"text","text":"build green"}],"timestamp":9})"));
  // The copy keeps the identifier, the body and even the text "ci", so the inequality comes from
  // the case of the kind alone.
  auto trigger = message;
  trigger.kind = MailboxContent::Kind::trigger("ci");
  EXPECT_NE(trigger, message);
}

// Removes one required key at a time and expects the error to name that very key. Optional keys
// such as the exit code are not listed, because a reader accepts their absence.
TEST(HarnessMessages, RequiredKeysFail) {
  const struct {
    const char* fixture;
    const char* key;
  } required[] = {
      {"bash_execution.json", "command"},
      {"bash_execution.json", "output"},
      {"bash_execution.json", "timestamp"},
      {"custom.json", "customType"},
      {"custom.json", "content"},
      {"custom.json", "timestamp"},
      {"branch_summary.json", "summary"},
      {"branch_summary.json", "fromId"},
      {"branch_summary.json", "timestamp"},
      {"compaction_summary.json", "summary"},
      {"compaction_summary.json", "tokensBefore"},
      {"compaction_summary.json", "timestamp"},
      {"mailbox.json", "kind"},
      {"mailbox.json", "body"},
      {"mailbox.json", "timestamp"},
  };
  for (const auto& row : required) {
    SCOPED_TRACE(std::string(row.fixture) + " " + row.key);
    // Loaded anew for each row, so that keys removed for earlier rows are back in place.
    auto json = test::loadMessageFixture(row.fixture);
    json.erase(row.key);
    // A std::string compares characters; comparing the two C strings directly would compare
    // pointers.
    const std::string fixture = row.fixture;
    if (fixture == "bash_execution.json") {
      test::expectDecodingError<BashExecutionMessage>(json, Kind::keyNotFound, row.key);
    } else if (fixture == "custom.json") {
      test::expectDecodingError<CustomMessage>(json, Kind::keyNotFound, row.key);
    } else if (fixture == "branch_summary.json") {
      test::expectDecodingError<BranchSummaryMessage>(json, Kind::keyNotFound, row.key);
    } else if (fixture == "compaction_summary.json") {
      test::expectDecodingError<CompactionSummaryMessage>(json, Kind::keyNotFound, row.key);
    } else {
      // Every other fixture name lands here, so rows for a new record type need a branch of their
      // own above.
      test::expectDecodingError<MailboxMessage>(json, Kind::keyNotFound, row.key);
    }
  }
}

TEST(HarnessMessages, WrongTypesFail) {
  auto fractional = test::loadMessageFixture("compaction_summary.json");
  // The token count is an integer, and 1.5 is refused instead of being rounded.
  fractional["tokensBefore"] = 1.5;
  test::expectDecodingError<CompactionSummaryMessage>(fractional, Kind::typeMismatch,
                                                      "tokensBefore");
  auto textFlag = test::loadMessageFixture("bash_execution.json");
  textFlag["cancelled"] = "no";
  test::expectDecodingError<BashExecutionMessage>(textFlag, Kind::typeMismatch, "cancelled");
  auto twoKinds = test::loadMessageFixture("mailbox.json");
  // Adds a second key beside the one the fixture has. The kind must have exactly one, so the
  // reader refuses it instead of picking either.
  twoKinds["kind"]["trigger"] = platform::parseJson(R"({"id":"8"})");
  const auto error = test::decodingError<MailboxMessage>(twoKinds);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), Kind::typeMismatch);
  // The kind of error is shared with ordinary type errors, so the description is checked to make
  // sure the number of keys was the reason.
  EXPECT_EQ(error->description(), "Invalid number of keys found, expected one.");
}

}  // namespace
}  // namespace brivel::agent
