#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/history_store_test_support.hpp"

namespace brivel::agent {
namespace {

using history_testing::readBytes;
using history_testing::ScratchDirectory;
using history_testing::writeBytes;

AgentSessionMetadata damageSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"s1"};
  session.cwd = "/w";
  return session;
}

// A branched history as a person leaves it: A B C D E, then back to C and on with F G H. The
// entries are named by letter; the branch that ends at H is A B C F G H.
struct BranchedLog {
  std::filesystem::path root;
  std::map<char, AgentEventID> ids;
};

BranchedLog writeBranchedLog(const std::filesystem::path& root, int64_t segmentSize) {
  BranchedLog stored{root, {}};
  JSONLAgentEventLog log(root, damageSession(), segmentSize);
  const auto add = [&](char name) {
    stored.ids[name] =
        log.append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high}),
                   std::nullopt)
            .id;
  };
  for (const char name : std::string("ABCDE")) add(name);
  log.setCurrentLeaf(stored.ids['C']);
  for (const char name : std::string("FGH")) add(name);
  return stored;
}

// The file holding the first line of `id`, its bytes, and where that line starts and ends
// (before its line feed).
struct StoredLine {
  std::filesystem::path file;
  std::string bytes;
  std::size_t start = 0;
  std::size_t end = 0;
};

StoredLine findLine(const BranchedLog& log, const AgentEventID& id) {
  for (const auto& item : std::filesystem::directory_iterator(log.root)) {
    if (item.path().extension() != ".jsonl") continue;
    auto bytes = readBytes(item.path());
    const auto at = bytes.find("\"id\":\"" + id.rawValue + "\"");
    if (at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto end = bytes.find('\n', at);
    return {item.path(), std::move(bytes), start, end};
  }
  ADD_FAILURE() << "no line of " << id.rawValue;
  return {};
}

// Edits the line of entry `name` in place: `edit` gets the line without its line feed.
void editLine(const BranchedLog& log, char name, const std::function<void(std::string&)>& edit) {
  auto line = findLine(log, log.ids.at(name));
  auto text = line.bytes.substr(line.start, line.end - line.start);
  edit(text);
  line.bytes.replace(line.start, line.end - line.start, text);
  writeBytes(line.file, line.bytes);
}

// Replaces the first `from` inside the line of `name` with `to`.
std::function<void(const BranchedLog&)> replaceInLine(char name, std::string from, std::string to) {
  return [=](const BranchedLog& log) {
    editLine(log, name, [&](std::string& text) {
      const auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    });
  };
}

// One byte of the id that the line of `name` holds after `key` made invalid UTF-8.
std::function<void(const BranchedLog&)> badByteInLink(char name, std::string key) {
  return [=](const BranchedLog& log) {
    editLine(log, name, [&](std::string& text) {
      const auto at = text.rfind("\"" + key + "\":\"");
      ASSERT_NE(at, std::string::npos);
      text[at + key.size() + 6] = '\xFF';
    });
  };
}

std::string namesOf(const BranchedLog& log, const std::vector<AgentEventEntry>& entries) {
  std::string names;
  for (const auto& entry : entries) {
    char name = '?';
    for (const auto& [letter, id] : log.ids) {
      if (id == entry.id) name = letter;
    }
    names.push_back(name);
  }
  return names;
}

// The branch read newest first a page at a time, as the transcript scrolls back.
std::string pagedNewestFirst(JSONLAgentEventLog& log, const BranchedLog& stored,
                             const AgentEventID& tip, int64_t pageSize) {
  auto page = log.loadLatestDurables(tip, pageSize);
  std::string names;
  while (!page.empty()) {
    names = namesOf(stored, page) + names;
    page = log.loadDurablesBefore(page.front().id, pageSize);
  }
  return names;
}

// The branch read oldest first a page at a time.
std::string pagedOldestFirst(JSONLAgentEventLog& log, const BranchedLog& stored,
                             const AgentEventID& tip, int64_t pageSize) {
  auto page = log.loadEarliestDurables(tip, pageSize);
  std::string names;
  while (!page.empty()) {
    names += namesOf(stored, page);
    page = log.loadDurablesAfter(page.back().id, tip, pageSize);
  }
  return names;
}

TEST(JSONLAgentEventLogDamage, ADamagedLineOfABranchedHistoryLosesOnlyItselfReadEitherWay) {
  // Each damage leaves one branch from H, the same whichever way and by whatever pages it is
  // read, on every open, however the entries fall into segments: one segment, F opening a
  // segment of its own (its header names C), F last of a segment with G opening the next, F inside
  // a segment.
  struct Case {
    std::string name;
    std::function<void(const BranchedLog&)> damage;
    std::string kept;
    // What the branch reads as when nothing readable says where F hung and no segment of F's
    // opens at it: the entry stored just before F is taken, which grafts D and E in.
    std::string keptWhenFIsLostWithoutATrace;
  };
  const auto cutAfter = [](char name, std::string member) {
    return [=](const BranchedLog& log) {
      editLine(log, name, [&](std::string& text) {
        const auto at = text.find(member + "\":\"");
        text.erase(text.find('"', at + member.size() + 3) + 1);
      });
    };
  };
  const auto garbled = replaceInLine('F', "{\"event\":{", "{\"event\":[");
  const std::vector<Case> cases = {
      // A lost line after the branch point: what it still shows of its parent is followed.
      {"F cut after its parentId", cutAfter('F', "parentId"), "ABCGH", ""},
      {"F garbled", garbled, "ABCGH", ""},
      {"F garbled, C's line copied to the end as a root",
       [&](const BranchedLog& log) {
         garbled(log);
         const auto line = findLine(log, log.ids.at('C'));
         auto copy = line.bytes.substr(line.start, line.end - line.start);
         const auto parent = copy.find(",\"parentId\"");
         copy.erase(parent, copy.find(',', parent + 1) - parent);
         const auto newest = findLine(log, log.ids.at('H'));
         writeBytes(newest.file, readBytes(newest.file) + copy + "\n");
       },
       "ABCGH", ""},
      {"F cut inside its event",
       [](const BranchedLog& log) {
         editLine(log, 'F', [](std::string& text) { text.erase(20); });
       },
       "", "ABCDEGH"},
      {"F zeroed with its line feed",
       [](const BranchedLog& log) {
         auto line = findLine(log, log.ids.at('F'));
         for (auto at = line.start; at <= line.end; ++at) line.bytes[at] = '\0';
         writeBytes(line.file, line.bytes);
       },
       "", "ABCDEGH"},
      {"F replaced by a copy of B's line",
       [](const BranchedLog& log) {
         const auto b = findLine(log, log.ids.at('B'));
         const auto copy = b.bytes.substr(b.start, b.end - b.start);
         editLine(log, 'F', [&](std::string& text) { text = copy; });
       },
       "", "ABCDEGH"},
      {"the first line garbled", replaceInLine('A', "{\"event\":{", "{\"event\":["), "BCFGH", ""},
      // A line still JSON, its links whole, whose event does not decode: its children join its
      // parent.
      {"G's level from a newer writer", replaceInLine('G', "\"high\"", "\"highest\""), "ABCFH", ""},
      {"G's timestamp malformed",
       [](const BranchedLog& log) {
         editLine(log, 'G', [](std::string& text) {
           const auto at = text.find("\"timestamp\":\"") + 13;
           text.replace(at, text.find('"', at) - at, "yesterday");
         });
       },
       "ABCFH", ""},
      {"G holding a control character", replaceInLine('G', "\"high\"", "\"hi\x01gh\""), "ABCFH",
       ""},
      {"D's level from a newer writer", replaceInLine('D', "\"high\"", "\"highest\""), "ABCFGH",
       ""},
      // A byte that is no UTF-8 in a link: the line is damaged, never a root or a dead end.
      {"a bad byte in G's id", badByteInLink('G', "id"), "ABCFH", ""},
      {"a bad byte in G's parentId", badByteInLink('G', "parentId"), "ABCFH", ""},
      {"a bad byte in G's key \"parentId\"", replaceInLine('G', "\"parentId\"", "\"par\xFFntId\""),
       "ABCFH", ""},
      {"a bad byte in F's parentId", badByteInLink('F', "parentId"), "", "ABCDEGH"},
      // A garble that leaves printable text in place of an id: the text is no id the log gives,
      // so the line shows nothing of itself and is still the one lost.
      {"F garbled across its id and the key \"parentId\"",
       [](const BranchedLog& log) {
         editLine(log, 'F', [](std::string& text) {
           const auto at = text.find("\",\"parentId\"") - 3;
           text.replace(at, 9, "####");
         });
       },
       "", "ABCDEGH"},
      // A garble that changes the id to another the log could have given: with no other damaged
      // line before G, it is still where G's parent was lost.
      {"F garbled, its id changed to another's",
       [&](const BranchedLog& log) {
         garbled(log);
         editLine(log, 'F', [](std::string& text) {
           auto& digit = text[text.find("\",\"parentId\"") - 1];
           digit = digit == '0' ? '1' : '0';
         });
       },
       "ABCGH", ""},
  };
  for (const int64_t segmentSize : {100, 5, 3, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + ", segments of " + std::to_string(segmentSize));
      const ScratchDirectory scratch;
      const auto stored = writeBranchedLog(scratch.path() / "events", segmentSize);
      c.damage(stored);
      std::map<std::filesystem::path, std::string> before;
      for (const auto& item : std::filesystem::directory_iterator(stored.root)) {
        if (item.path().extension() == ".jsonl") before[item.path()] = readBytes(item.path());
      }
      // Only where F opens a segment does something say where it hung.
      const bool isFTraceless = !c.keptWhenFIsLostWithoutATrace.empty() && segmentSize != 5;
      const auto& kept = isFTraceless     ? c.keptWhenFIsLostWithoutATrace
                         : c.kept.empty() ? std::string("ABCGH")
                                          : c.kept;
      const auto tip = stored.ids.at('H');
      for (int open = 0; open < 2; ++open) {
        JSONLAgentEventLog log(stored.root, damageSession(), segmentSize);
        // A read that fails is a branch that cannot be shown: the case goes on to the others.
        const auto read = [&](const std::function<std::string()>& names) {
          try {
            return names();
          } catch (const AgentEventLogError& error) {
            return std::string(error.what());
          }
        };
        EXPECT_EQ(read([&] { return namesOf(stored, log.loadLatestDurables(tip, 100)); }), kept);
        EXPECT_EQ(read([&] { return namesOf(stored, log.loadEarliestDurables(tip, 100)); }), kept);
        for (const int64_t pageSize : {1, 2, 4}) {
          SCOPED_TRACE("pages of " + std::to_string(pageSize));
          EXPECT_EQ(read([&] { return pagedNewestFirst(log, stored, tip, pageSize); }), kept);
          EXPECT_EQ(read([&] { return pagedOldestFirst(log, stored, tip, pageSize); }), kept);
        }
        EXPECT_NE(log.skippedLine(), std::nullopt);
      }
      // Nothing read is written back.
      for (const auto& [file, bytes] : before) EXPECT_EQ(readBytes(file), bytes) << file;
    }
  }
}

}  // namespace
}  // namespace brivel::agent
