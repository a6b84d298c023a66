/*
 * Checks how an entry's id, parent and segment are read from the text of its stored line, and how
 * a header's base parent is read when its key is garbled. Lines from the encoder are edited as
 * text, so those cases follow the layout the writer really produces. The reader of whole lines
 * gives a full answer or nothing, while the reader of damaged lines judges each link by itself and
 * leaves out the ones it cannot make out.
 */
#include "agent/harness/entry_line_links.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/io/events/prompted.hpp"

namespace brivel::agent {
namespace {

// The segment stays unset; a test that needs one sets it on the result. Without a parent the entry
// is a root.
AgentEventEntry entryOf(std::string id, std::optional<std::string> parent, std::string text) {
  AgentEventEntry entry;
  entry.id = AgentEventID{std::move(id)};
  entry.sessionId = AgentSessionID{"s1"};
  if (parent) entry.parentId = AgentEventID{std::move(*parent)};
  entry.timestamp = 1'700'000'000'000;
  entry.event = AgentEvent::prompted(
      Prompted{TurnID{"t1"}, std::string("m1"), {AgentContent::text(std::move(text))}});
  return entry;
}

std::string lineOf(const AgentEventEntry& entry) {
  auto line = encodeEventEntryLine(entry);
  // The readers take a line without its line feed. Even a space after the closing brace makes a
  // line another shape, as a case below shows.
  line.pop_back();  // the line feed
  return line;
}

TEST(EntryLineLinks, AreReadFromTheMembersAfterTheEvent) {
  struct LinksCase {
    const char* name;
    AgentEventEntry entry;
    std::optional<std::string> segment;
    EntryLineLinks expected;
  };
  const LinksCase cases[] = {
      {"root", entryOf("a", std::nullopt, "hi"), std::nullopt, {"a", std::nullopt, std::nullopt}},
      {"child", entryOf("b", "a", "hi"), std::nullopt, {"b", "a", std::nullopt}},
      {"in a segment", entryOf("b", "a", "hi"), "seg", {"b", "a", "seg"}},
      // A text that spells the members is escaped inside the event and never taken for them.
      {"hostile text", entryOf("c", "b", R"(x"},"id":"fake","parentId":"z)"), "seg",
       {"c", "b", "seg"}},
  };
  // Copied, since the table is const and the segment has to be on the entry before it is encoded.
  for (auto c : cases) {
    if (c.segment) c.entry.segmentId = AgentEventSegmentID{*c.segment};
    const auto line = lineOf(c.entry);
    EXPECT_EQ(readEntryLineLinks(line), c.expected) << c.name << ": " << line;
  }
}

TEST(EntryLineLinks, OtherShapesAreLeftToTheFullDecoder) {
  const auto plain = lineOf(entryOf("b", "a", "hi"));
  const std::string escapedId = [&] {
    auto line = plain;
    line.replace(line.find(R"("id":"b")"), 8, R"("id":"\u0062")");
    return line;
  }();
  // A header has an id and a footer a segment id, so holding such a member does not make a line an
  // entry's.
  const std::string lines[] = {
      "",
      R"({"id":"seg","sequence":0,"sessionId":"s1","type":"header"})",
      R"({"entryCount":2,"segmentId":"seg","type":"footer"})",
      escapedId,
      plain.substr(0, plain.size() - 1),  // cut short
      [&] {                               // a byte that is no UTF-8 in the parent
        auto line = plain;
        // The 14 bytes replaced are the whole parent member. 0xFF occurs nowhere in UTF-8, and
        // this one byte costs the line its id too.
        line.replace(line.find(R"("parentId":"a")"), 14, "\"parentId\":\"a\xFF\"");
        return line;
      }(),
      plain + " ",  // something after the object
      std::string(R"({"event":{},"id":"","sessionId":"s","timestamp":"t","type":"entry"})"),
  };
  for (const auto& line : lines) EXPECT_EQ(readEntryLineLinks(line), std::nullopt) << line;
}

TEST(EntryLineLinks, ADamagedLineShowsWhatIsLeftOfItsLinks) {
  // Ids of the form the log gives entries.
  constexpr std::string_view a = "0a1b2c3d-0000-4000-8000-00000000000a";
  constexpr std::string_view b = "0a1b2c3d-0000-4000-8000-00000000000b";
  constexpr std::string_view r = "0a1b2c3d-0000-4000-8000-00000000000f";
  auto child = entryOf(std::string(b), std::string(a), "hi");
  child.segmentId = AgentEventSegmentID{"seg"};
  const auto line = lineOf(child);
  const auto root = lineOf(entryOf(std::string(r), std::nullopt, "hi"));
  const auto idMember = R"("id":")" + std::string(b) + '"';
  const auto parentMember = R"("parentId":")" + std::string(a) + '"';
  // The marker must occur in the text: a failed find gives npos, and adding the marker's length
  // wraps round to a short prefix instead of failing.
  const auto cutAt = [](const std::string& text, std::string_view after) {
    return text.substr(0, text.find(after) + after.size());
  };
  const auto withBadByte = [&](std::string_view member) {
    auto text = line;
    text[text.find(member) + member.size()] = '\xFF';
    return text;
  };
  // Takes the text by value, so the shared line stays whole for the other cases. A `from` that is
  // not found makes replace throw.
  const auto replacedIn = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const auto replaced = [&](std::string_view from, std::string_view to) {
    return replacedIn(line, from, to);
  };
  // This segment has the form of an entry's id and can be read back from a damaged line. The
  // child's segment, "seg", has not, and is expected to be missing even where its member is
  // intact.
  const auto segmentRoot = [&] {
    auto entry = entryOf(std::string(r), std::nullopt, "hi");
    entry.segmentId = AgentEventSegmentID{std::string(a)};
    return lineOf(entry);
  }();
  using Parent = std::optional<std::string_view>;
  const Parent noParent;
  const Parent parentA{a};
  // A leading x makes a line invalid JSON but leaves its members as written. In the case garbled
  // across id and key, b.substr(33) is 00b, so 00b","par becomes ####. The text from the id's
  // opening quote to the next quote is then 33 + 4 + 5 = 42 characters, ending in entId, where an
  // id has 36.
  const struct {
    const char* name;
    std::string line;
    DamagedLineLinks expected;
  } cases[] = {
      {"cut after its parent", cutAt(line, parentMember), {b, parentA, {}}},
      {"cut inside its parent", cutAt(line, R"("parentId":")"), {b, noParent, {}}},
      {"cut after its id", cutAt(line, idMember), {b, noParent, {}}},
      {"cut inside its event", line.substr(0, 20), {}},
      {"garbled event", "x" + line, {b, parentA, {}}},
      // A parent member gone reads as a root's line does: neither shows a parent, so that a
      // damaged line is never taken for a root.
      {"a root", "x" + root, {r, noParent, {}}},
      {"its parent member cut out", "x" + replaced("," + parentMember, ""), {b, noParent, {}}},
      {"a root naming its segment", "x" + segmentRoot, {r, noParent, a}},
      {"a bad byte in its id", withBadByte(R"("id":")"), {std::nullopt, parentA, {}}},
      {"a bad byte in its parent", withBadByte(R"("parentId":")"), {b, noParent, {}}},
      // A key garbled into another name still holds the parent where the writer puts it.
      {"a bad byte in the key of its parent", withBadByte(R"("parent)"), {b, parentA, {}}},
      {"the key of its parent garbled", replaced(R"("parentId")", R"("paXentId")"), {b, parentA, {}}},
      {"a root's segment key garbled", "x" + replacedIn(segmentRoot, R"("segmentId")",
                                                        R"("segmXntId")"),
       {r, noParent, {}}},
      // Printable text where an id was is no id unless it has the form the log gives ids.
      {"garbled across its id and the key of its parent",
       replaced(std::string(b.substr(33)) + R"(","par)", "####"), {std::nullopt, noParent, {}}},
      {"an id in upper case", replaced(b, "0A1B2C3D-0000-4000-8000-00000000000B"),
       {std::nullopt, parentA, {}}},
      {"a parent cut to a shorter id", replaced(parentMember, R"("parentId":"0a1b2c3d")"),
       {b, noParent, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDamagedLineLinks(c.line), c.expected) << c.name << ": " << c.line;
  }
}

TEST(EntryLineLinks, AHeaderShowsItsBaseParentUnderAGarbledKey) {
  constexpr std::string_view parent = "0a1b2c3d-0000-4000-8000-00000000000a";
  // Lacks the opening brace, so that a test can put a member first. Cutting it at its first colon
  // drops only the createdAt key, which lets the root's case supply a garbled one.
  const std::string rest =
      R"("createdAt":"2025-01-31T12:00:00Z","id":"s","sequence":1,"sessionId":"s1","type":"header"})";
  const auto header = [&](std::string_view first) { return "{" + std::string(first) + rest; };
  // Ends with a comma, so the member joins onto `rest` as one object.
  const auto member = [&](std::string_view key, std::string_view value) {
    return "\"" + std::string(key) + "\":\"" + std::string(value) + "\",";
  };
  EXPECT_EQ(readGarbledBaseParent(header(member("baseXarentId", parent))), parent);
  // Whole, the base parent is the decoder's to read.
  EXPECT_EQ(readGarbledBaseParent(header(member("baseParentId", parent))), std::nullopt);
  // A root's header starts with its date, garbled or not.
  EXPECT_EQ(readGarbledBaseParent("{\"creXtedAt\"" + rest.substr(rest.find(':'))), std::nullopt);
  // A garbled key alone is not enough: the value must have the form of an id, and this one is
  // upper case and only 8 characters long.
  EXPECT_EQ(readGarbledBaseParent(header(member("baseXarentId", "0A1B2C3D"))), std::nullopt);
}

}  // namespace
}  // namespace brivel::agent
