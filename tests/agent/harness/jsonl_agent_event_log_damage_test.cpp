#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/event_log_damage_support.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "support/sampled_table.hpp"

// Inside the helpers' namespace: a unity build puts this file beside others that name their
// own helpers alike.
namespace brivel::agent::event_log_damage_testing {
namespace {

using history_testing::readBytes;
using history_testing::ScratchDirectory;
using history_testing::writeBytes;

// A branched history as a person leaves it: A B C D E, then back to C and on with F G H. The
// entries are named by letter; the branch that ends at H is A B C F G H.
NamedLog writeBranchedLog(const std::filesystem::path& root, int64_t segmentSize) {
  NamedLog stored{root, {}};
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

// The same log as an older writer left it, which went on in the open segment after a move: every
// entry in one segment, F stored just after E and nothing on record of the move back to C. The
// manifest goes too, so the log is read from its segment alone.
void laidOutByAnOlderWriter(const NamedLog& log) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(log.root)) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  std::string merged;
  for (const auto& file : files) {
    const auto bytes = readBytes(file);
    for (std::size_t from = 0; from < bytes.size();) {
      const auto end = bytes.find('\n', from) + 1;
      const auto line = std::string_view(bytes).substr(from, end - from);
      from = end;
      const bool isHeader = line.ends_with("\"type\":\"header\"}\n");
      if ((isHeader && !merged.empty()) || line.ends_with("\"type\":\"footer\"}\n")) continue;
      merged += line;
    }
    std::filesystem::remove(file);
  }
  writeBytes(files.front(), merged);
  std::filesystem::remove(log.root / "manifest.json");
}

// Replaces the first `from` inside the line of `name` with `to`.
std::function<void(const NamedLog&)> replaceInLine(char name, std::string from, std::string to) {
  return [=](const NamedLog& log) {
    editLine(log, name, [&](std::string& text) {
      const auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    });
  };
}

// One byte of the id that the line of `name` holds after `key` made invalid UTF-8.
std::function<void(const NamedLog&)> badByteInLink(char name, std::string key) {
  return [=](const NamedLog& log) {
    editLine(log, name, [&](std::string& text) {
      const auto at = text.rfind("\"" + key + "\":\"");
      ASSERT_NE(at, std::string::npos);
      text[at + key.size() + 6] = '\xFF';
    });
  };
}

// Opens the log at `stored.root` and expects the branch `kept` of it, appends Z from its leaf
// (named in `stored`), and expects `kept` then Z of the log opened again. `expect` gets the log,
// the branch it must show and whether it is the reopened one.
void expectBeforeAndAfterAnAppend(
    NamedLog& stored, int64_t segmentSize, const std::string& kept,
    const std::function<void(JSONLAgentEventLog& log, const std::string& branch, bool isReopened)>&
        expect) {
  {
    JSONLAgentEventLog log(stored.root, damageSession(), segmentSize);
    expect(log, kept, false);
    stored.ids['Z'] =
        log.append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::low}),
                   std::nullopt)
            .id;
  }
  JSONLAgentEventLog reopened(stored.root, damageSession(), segmentSize);
  expect(reopened, kept + "Z", true);
}

TEST(JSONLAgentEventLogDamage, ADamagedLineOfABranchedHistoryLosesOnlyItselfReadEitherWay) {
  // Each damage leaves one branch from H, the same whichever way and by whatever pages it is
  // read, on every open, however the entries fall into segments (F always opens one, its header
  // naming C), and in the one segment an older writer left.
  struct Case {
    std::string name;
    std::function<void(const NamedLog&)> damage;
    std::string kept;
    // Whether nothing readable is left of where F hung but its segment's header: in the older
    // layout, where no header records the move, the entry stored just before F is taken, which
    // grafts D and E in.
    bool losesFWithoutATrace = false;
  };
  const auto cutAfter = [](char name, std::string member) {
    return [=](const NamedLog& log) {
      editLine(log, name, [&](std::string& text) {
        const auto at = text.find(member + "\":\"");
        text.erase(text.find('"', at + member.size() + 3) + 1);
      });
    };
  };
  const auto garbled = replaceInLine('F', "{\"event\":{", "{\"event\":[");
  const std::vector<Case> cases = {
      // A lost line after the branch point: what it still shows of its parent is followed.
      {"F cut after its parentId", cutAfter('F', "parentId"), "ABCGH"},
      {"F garbled", garbled, "ABCGH"},
      {"F garbled, C's line copied to the end as a root",
       [&](const NamedLog& log) {
         garbled(log);
         const auto line = findLine(log, log.ids.at('C'));
         auto copy = line.bytes.substr(line.start, line.end - line.start);
         const auto parent = copy.find(",\"parentId\"");
         copy.erase(parent, copy.find(',', parent + 1) - parent);
         const auto newest = findLine(log, log.ids.at('H'));
         writeBytes(newest.file, readBytes(newest.file) + copy + "\n");
       },
       "ABCGH"},
      {"F cut inside its event",
       [](const NamedLog& log) {
         editLine(log, 'F', [](std::string& text) { text.erase(20); });
       },
       "ABCGH", true},
      {"F zeroed with its line feed",
       [](const NamedLog& log) { zeroLine(log, 'F'); },
       "ABCGH", true},
      {"F replaced by a copy of B's line",
       [](const NamedLog& log) {
         const auto b = findLine(log, log.ids.at('B'));
         const auto copy = b.bytes.substr(b.start, b.end - b.start);
         editLine(log, 'F', [&](std::string& text) { text = copy; });
       },
       "ABCGH", true},
      {"the first line garbled", replaceInLine('A', "{\"event\":{", "{\"event\":["), "BCFGH"},
      // A line still JSON, its links whole, whose event does not decode: its children join its
      // parent.
      {"G's level from a newer writer", replaceInLine('G', "\"high\"", "\"highest\""), "ABCFH"},
      {"G's timestamp malformed",
       [](const NamedLog& log) {
         editLine(log, 'G', [](std::string& text) {
           const auto at = text.find("\"timestamp\":\"") + 13;
           text.replace(at, text.find('"', at) - at, "yesterday");
         });
       },
       "ABCFH"},
      {"G holding a control character", replaceInLine('G', "\"high\"", "\"hi\x01gh\""), "ABCFH"},
      {"D's level from a newer writer", replaceInLine('D', "\"high\"", "\"highest\""), "ABCFGH"},
      // A byte that is no UTF-8 in a link: the line is damaged, never a root or a dead end.
      {"a bad byte in G's id", badByteInLink('G', "id"), "ABCFH"},
      {"a bad byte in G's parentId", badByteInLink('G', "parentId"), "ABCFH"},
      {"a bad byte in G's key \"parentId\"", replaceInLine('G', "\"parentId\"", "\"par\xFFntId\""),
       "ABCFH"},
      {"a bad byte in F's parentId", badByteInLink('F', "parentId"), "ABCGH", true},
      // A garble that leaves printable text in place of an id: the text is no id the log gives,
      // so the line shows nothing of itself and is still the one lost.
      {"F garbled across its id and the key \"parentId\"",
       [](const NamedLog& log) {
         editLine(log, 'F', [](std::string& text) {
           const auto at = text.find("\",\"parentId\"") - 3;
           text.replace(at, 9, "####");
         });
       },
       "ABCGH", true},
      // A garble that changes the id to another the log could have given: with no other damaged
      // line before G, it is still where G's parent was lost.
      {"F garbled, its id changed to another's",
       [&](const NamedLog& log) {
         garbled(log);
         editLine(log, 'F', [](std::string& text) {
           auto& digit = text[text.find("\",\"parentId\"") - 1];
           digit = digit == '0' ? '1' : '0';
         });
       },
       "ABCGH"},
  };
  struct Layout {
    int64_t segmentSize;
    bool isOlder;
  };
  for (const auto& layout : {Layout{100, false}, Layout{4, false}, Layout{3, false},
                             Layout{2, false}, Layout{100, true}}) {
    const auto segmentSize = layout.segmentSize;
    // Every case in an optimised build; a sanitized one runs a sample in each layout.
    const auto sample = test_support::sampledPositions(
        cases.size(), 6,
        test_support::seedOf(std::to_string(segmentSize) + (layout.isOlder ? " older" : "")));
    std::size_t position = 0;
    for (const auto& c : cases) {
      if (!std::binary_search(sample.begin(), sample.end(), position++)) continue;
      SCOPED_TRACE(c.name + ", segments of " + std::to_string(segmentSize) +
                   (layout.isOlder ? ", as an older writer left them" : ""));
      const ScratchDirectory scratch;
      const auto stored = writeBranchedLog(scratch.path() / "events", segmentSize);
      if (layout.isOlder) laidOutByAnOlderWriter(stored);
      c.damage(stored);
      std::map<std::filesystem::path, std::string> before;
      for (const auto& item : std::filesystem::directory_iterator(stored.root)) {
        if (item.path().extension() == ".jsonl") before[item.path()] = readBytes(item.path());
      }
      const auto kept = layout.isOlder && c.losesFWithoutATrace ? std::string("ABCDEGH") : c.kept;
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

// The newest segment file: the one with the highest number.
std::filesystem::path newestSegment(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(root)) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  return *std::max_element(files.begin(), files.end());
}

TEST(JSONLAgentEventLogDamage, OneLostLineLeavesThePersonsBranchLessItsEntryWhateverTheShape) {
  struct History {
    std::string name;
    std::string script;
    // The branch the person left, and the entry after which the lines are damaged in turn.
    std::string branch;
    char branchPoint;
  };
  const std::vector<History> histories = {
      {"linear, compacted", "ABCKLDE", "ABCKLDE", 'A'},
      {"branched", "ABCDE<CFGH", "ABCFGH", 'C'},
      {"moved back twice, compacted", "ABCDE<CFGH<FIKLJ", "ABCFIKLJ", 'C'},
      {"moved back, nothing after", "ABCDE<CFGH<G", "ABCFG", 'C'},
  };
  struct Damage {
    std::string name;
    std::function<void(const WrittenHistory&, char)> apply;
    // Whether the damaged line's entry is lost; a copy loses nothing.
    bool losesEntry = true;
  };
  const auto edit = [](const std::function<void(std::string&)>& change) {
    return [=](const WrittenHistory& written, char name) { editLine(written.log, name, change); };
  };
  const std::vector<Damage> damages = {
      {"cut inside its event", edit([](std::string& text) { text.erase(20); })},
      {"its parent garbled",
       [](const WrittenHistory& written, char name) {
         badByteInLink(name, "parentId")(written.log);
       }},
      {"its key name garbled",
       [](const WrittenHistory& written, char name) {
         replaceInLine(name, "\"parentId\"", "\"par\xFFntId\"")(written.log);
       }},
      {"zeroed with its line feed",
       [](const WrittenHistory& written, char name) { zeroLine(written.log, name); }},
      {"overwritten by a copy of A's line",
       [](const WrittenHistory& written, char name) {
         const auto a = findLine(written.log, written.log.ids.at('A'));
         const auto copy = a.bytes.substr(a.start, a.end - a.start);
         editLine(written.log, name, [&](std::string& text) { text = copy; });
       }},
      {"removed whole",
       [](const WrittenHistory& written, char name) { removeLine(written.log, name); }},
      {"copied to the end of the newest segment",
       [](const WrittenHistory& written, char name) {
         const auto line = findLine(written.log, written.log.ids.at(name));
         const auto newest = newestSegment(written.log.root);
         writeBytes(newest, readBytes(newest) +
                                line.bytes.substr(line.start, line.end + 1 - line.start));
       },
       false},
      {"removed whole, the manifest as a kill left it",
       [](const WrittenHistory& written, char name) {
         writeBytes(written.log.root / "manifest.json", written.manifestAtKill);
         removeLine(written.log, name);
       }},
      {"removed whole, the manifest damaged",
       [](const WrittenHistory& written, char name) {
         auto manifest = readBytes(written.log.root / "manifest.json");
         manifest.replace(manifest.find("\"segments\":[") + 12, 8, "#garbled");
         writeBytes(written.log.root / "manifest.json", manifest);
         removeLine(written.log, name);
       }},
  };
  for (const int64_t segmentSize : {100, 3}) {
    for (const auto& history : histories) {
      const auto positions = history.branch.substr(history.branch.find(history.branchPoint) + 1);
      // Written once, and each case damages a copy.
      const ScratchDirectory pristineScratch;
      const auto pristine =
          writeHistory(pristineScratch.path() / "events", history.script, segmentSize);
      // Every damage at every position in an optimised build; a sanitized one runs a sample for
      // each history and segment size.
      const auto sample = test_support::sampledPositions(
          damages.size() * positions.size(), 10,
          test_support::seedOf(history.name + std::to_string(segmentSize)));
      std::size_t position = 0;
      for (const auto& damage : damages) {
        for (const char lost : positions) {
          if (!std::binary_search(sample.begin(), sample.end(), position++)) continue;
          SCOPED_TRACE(history.name + ", " + std::string(1, lost) + " " + damage.name +
                       ", segments of " + std::to_string(segmentSize));
          const ScratchDirectory scratch;
          const WrittenHistory written{{scratch.path() / "events", pristine.log.ids},
                                       pristine.manifestAtKill};
          std::filesystem::copy(pristine.log.root, written.log.root);
          damage.apply(written, lost);
          auto kept = history.branch;
          if (damage.losesEntry) kept.erase(kept.find(lost), 1);
          // The names of the pages, or the error a read failed with.
          const auto read = [&](const std::function<std::string()>& names) {
            try {
              return names();
            } catch (const AgentEventLogError& error) {
              return std::string(error.what());
            }
          };
          // The leaf, the branch read whole either way and paged both ways, all from `log`.
          const auto expectBranch = [&](JSONLAgentEventLog& log, const NamedLog& names,
                                        const std::string& expected) {
            const auto leaf = log.currentLeaf();
            ASSERT_TRUE(leaf.has_value());
            EXPECT_EQ(*leaf, names.ids.at(expected.back()));
            EXPECT_EQ(read([&] { return namesOf(names, log.loadLatestDurables(*leaf, 100)); }),
                      expected);
            EXPECT_EQ(read([&] { return namesOf(names, log.loadEarliestDurables(*leaf, 100)); }),
                      expected);
            for (const int64_t pageSize : {1, 3}) {
              SCOPED_TRACE("pages of " + std::to_string(pageSize));
              EXPECT_EQ(read([&] { return pagedNewestFirst(log, names, *leaf, pageSize); }),
                        expected);
              EXPECT_EQ(read([&] { return pagedOldestFirst(log, names, *leaf, pageSize); }),
                        expected);
            }
          };
          // One append goes on from the person's leaf, and the reopened log shows it there.
          auto stored = written.log;
          expectBeforeAndAfterAnAppend(
              stored, segmentSize, kept,
              [&](JSONLAgentEventLog& log, const std::string& branch, bool) {
                expectBranch(log, stored, branch);
              });
        }
      }
    }
  }
}

// The entry line of `name` with one byte of the name of a member changed, to another plain
// name: `key` names the member after the event ("id", "parentId", "type", …), "event" the
// event's own, "kind" the member naming the event's kind, "_0" the one holding its payload.
void garbleKey(const NamedLog& log, char name, const std::string& key) {
  editLine(log, name, [&](std::string& text) {
    std::size_t at = std::string::npos;
    if (key == "event") {
      at = 1;
    } else if (key == "kind") {
      at = text.find("{\"event\":{\"") + 10;
    } else if (key == "_0") {
      at = text.find("\"_0\":");
    } else {
      at = text.find("\"" + key + "\":", text.rfind("},\"id\":\"") + 1);
    }
    ASSERT_NE(at, std::string::npos) << key;
    const auto length = text.find('"', at + 1) - at - 1;
    auto& byte = text[at + 1 + length / 2];
    byte = byte == 'X' ? 'Y' : 'X';
  });
}

// The branch from the leaf reads as `expected` whole and paged either way at several page
// sizes. The leaf is the last entry of `expected`, or one of `lost` whose line still shows its
// links (the entries after such a line join its parent, and so does the next append).
void expectBranchEveryWay(JSONLAgentEventLog& log, const NamedLog& names,
                          const std::string& expected, const std::string& lost) {
  const auto leaf = log.currentLeaf();
  ASSERT_TRUE(leaf.has_value());
  AgentEventEntry leafEntry;
  leafEntry.id = *leaf;
  const auto leafName = namesOf(names, {leafEntry});
  EXPECT_TRUE(leafName == expected.substr(expected.size() - 1) ||
              lost.find(leafName) != std::string::npos)
      << leafName;
  EXPECT_EQ(namesOrError([&] { return namesOf(names, log.loadLatestDurables(*leaf, 100)); }),
            expected);
  EXPECT_EQ(namesOrError([&] { return namesOf(names, log.loadEarliestDurables(*leaf, 100)); }),
            expected);
  for (const int64_t pageSize : {1, 3}) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    EXPECT_EQ(namesOrError([&] { return pagedNewestFirst(log, names, *leaf, pageSize); }),
              expected);
    EXPECT_EQ(namesOrError([&] { return pagedOldestFirst(log, names, *leaf, pageSize); }),
              expected);
  }
}

// Histories as the lost-line table writes them, each with the branch the person left and the
// entry after which its lines are damaged.
struct DamagedHistory {
  std::string name;
  std::string script;
  std::string branch;
  char branchPoint;
};

const std::vector<DamagedHistory>& damagedHistories() {
  static const std::vector<DamagedHistory> histories = {
      {"linear, compacted", "ABCKLDE", "ABCKLDE", 'A'},
      {"branched", "ABCDE<CFGH", "ABCFGH", 'C'},
      {"moved back twice, compacted", "ABCDE<CFGH<FIKLJ", "ABCFIKLJ", 'C'},
  };
  return histories;
}

// Each history written once per segment size, `damage` applied to a copy for each entry of the
// branch past its branch point: `damage` gives the entries it lost, and the log must show the
// person's branch less those, at the same leaf, read every way, after an append and a reopen.
// Those cases make one table, of which a sanitized build runs `sampleSize`, picked by `what`.
void expectEachDamageLosesOnlyItsEntries(
    const std::string& what, const std::function<std::string(const WrittenHistory&, char)>& damage,
    const std::vector<int64_t>& segmentSizes = {100, 2},
    std::size_t sampleSize = std::numeric_limits<std::size_t>::max()) {
  struct DamageCase {
    int64_t segmentSize;
    const DamagedHistory* history;
    char at;
  };
  std::vector<DamageCase> table;
  for (const int64_t segmentSize : segmentSizes) {
    for (const auto& history : damagedHistories()) {
      for (const char at : history.branch.substr(history.branch.find(history.branchPoint) + 1)) {
        table.push_back({segmentSize, &history, at});
      }
    }
  }
  // Each history is written once per segment size, and each case damages a copy.
  std::map<std::pair<int64_t, const DamagedHistory*>,
           std::pair<std::unique_ptr<ScratchDirectory>, WrittenHistory>>
      pristines;
  for (const auto& [segmentSize, history, at] :
       test_support::sampledTable(std::move(table), sampleSize, test_support::seedOf(what))) {
    auto& pristine = pristines[{segmentSize, history}];
    if (!pristine.first) {
      pristine.first = std::make_unique<ScratchDirectory>();
      pristine.second =
          writeHistory(pristine.first->path() / "events", history->script, segmentSize);
    }
    SCOPED_TRACE(history->name + ", " + std::string(1, at) + " " + what + ", segments of " +
                 std::to_string(segmentSize));
    const ScratchDirectory scratch;
    WrittenHistory written{{scratch.path() / "events", pristine.second.log.ids},
                           pristine.second.manifestAtKill};
    std::filesystem::copy(pristine.second.log.root, written.log.root);
    const auto lost = damage(written, at);
    auto kept = history->branch;
    for (const char name : lost) {
      if (const auto found = kept.find(name); found != std::string::npos) kept.erase(found, 1);
    }
    auto& stored = written.log;
    expectBeforeAndAfterAnAppend(
        stored, segmentSize, kept,
        [&](JSONLAgentEventLog& log, const std::string& branch, bool isReopened) {
          // Once Z is appended the leaf is Z: no lost entry stands for it.
          expectBranchEveryWay(log, stored, branch, isReopened ? "" : lost);
        });
  }
}

TEST(JSONLAgentEventLogDamage, AGarbledMemberNameLosesOnlyItsEntry) {
  // One byte of a member's name changed to another plain name: the line is damaged, never a
  // root that cuts off what came before it. A segment named under no name is read as an older
  // writer's line, which named none.
  for (const std::string key : {"parentId", "id", "event", "kind", "_0", "segmentId", "sessionId",
                                "timestamp", "type"}) {
    expectEachDamageLosesOnlyItsEntries(
        "with its member \"" + key + "\" garbled",
        [&](const WrittenHistory& written, char name) {
          garbleKey(written.log, name, key);
          return key == "segmentId" ? std::string() : std::string(1, name);
        },
        {100, 2}, 8);
  }
}

TEST(JSONLAgentEventLogDamage, ALineCopiedIntoAnySegmentLosesNothing) {
  // A line copied verbatim to the end of a segment, as a restore or a merge of files leaves it,
  // is a copy wherever it lands: an older segment's copy of a newer entry included.
  // The newest segment's copies are the lost-line table's; a history of fewer segments takes the
  // copy in its newest.
  for (std::size_t segment = 0; segment < 3; ++segment) {
    expectEachDamageLosesOnlyItsEntries(
        "copied to the end of segment " + std::to_string(segment),
        [&](const WrittenHistory& written, char name) {
          const auto files = segmentFiles(written.log.root);
          const auto& target = files[std::min(segment, files.size() - 1)];
          const auto line = findLine(written.log, written.log.ids.at(name));
          writeBytes(target,
                     readBytes(target) + line.bytes.substr(line.start, line.end + 1 - line.start));
          return std::string();
        },
        {100, 2}, 12);
  }
}

TEST(JSONLAgentEventLogDamage, AGarbledBaseParentKeyBesideALostFirstLineLosesOnlyThatLine) {
  // A segment's header with the key of its base parent garbled, and the first entry line after
  // it cut: the entries after it join the base parent the header still holds, not a root.
  expectEachDamageLosesOnlyItsEntries(
      "cut after a header whose base parent key is garbled",
      [](const WrittenHistory& written, char name) {
        auto line = findLine(written.log, written.log.ids.at(name));
        const auto headerStart =
            line.start == 0 ? std::string::npos : line.bytes.rfind('\n', line.start - 2);
        const auto header = headerStart == std::string::npos ? 0 : headerStart + 1;
        constexpr std::string_view kBaseParent = "{\"baseParentId\":\"";
        if (line.start == 0 || line.bytes.compare(header, kBaseParent.size(), kBaseParent) != 0) {
          return std::string();  // not the first line after a move
        }
        line.bytes[header + 6] = 'X';
        line.bytes.erase(line.start + 20, line.end - line.start - 20);
        writeBytes(line.file, line.bytes);
        return std::string(1, name);
      });
}

// The ways a line is lost that a power loss leaves on neighbouring lines.
struct NeighbourLineDamage {
  std::string name;
  std::function<void(const WrittenHistory&, char)> apply;
};

const std::vector<NeighbourLineDamage>& neighbourLineDamages() {
  static const std::vector<NeighbourLineDamage> damages = {
      {"cut inside its event",
       [](const WrittenHistory& written, char name) {
         editLine(written.log, name, [](std::string& text) { text.erase(20); });
       }},
      {"with its parent key garbled",
       [](const WrittenHistory& written, char name) { garbleKey(written.log, name, "parentId"); }},
      {"with a bad byte in its parent",
       [](const WrittenHistory& written, char name) {
         badByteInLink(name, "parentId")(written.log);
       }},
      {"zeroed with its line feed",
       [](const WrittenHistory& written, char name) { zeroLine(written.log, name); }},
      {"removed whole",
       [](const WrittenHistory& written, char name) { removeLine(written.log, name); }},
  };
  return damages;
}

// The index into neighbourLineDamages() of the damage of the first of the two lines, so that
// each runs apart.
class NeighbouringDamagedLines : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NeighbouringDamagedLines, LoseOnlyTheirEntries) {
  // A power loss can damage several lines at once: each line is damaged together with the line
  // after it in its file, in every pairing of the ways a line is lost.
  const auto& first = neighbourLineDamages()[GetParam()];
  for (const auto& second : neighbourLineDamages()) {
    expectEachDamageLosesOnlyItsEntries(
        first.name + ", the next line " + second.name,
        [&](const WrittenHistory& written, char name) {
          const auto next = nextInFile(written.log, name);
          // The second is found by its id before the first damage moves or hides it.
          if (next) second.apply(written, *next);
          first.apply(written, name);
          return std::string(1, name) + (next ? std::string(1, *next) : std::string());
        },
        {100, 2}, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(FirstLine, NeighbouringDamagedLines,
                         ::testing::Range<std::size_t>(0, 5));

// The entries the script moves back to: each is the base a later segment opens under.
std::string movesBasesOf(const std::string& script) {
  std::string bases;
  for (std::size_t at = 0; at + 1 < script.size(); ++at) {
    if (script[at] == '<' && bases.find(script[at + 1]) == std::string::npos) {
      bases.push_back(script[at + 1]);
    }
  }
  return bases;
}

// Each table holds 230 to 600 cases, whose whole took up to nine minutes sanitized on a busy
// machine: a sanitized build runs kSampleSize of each part, as many in all as 24 of each half
// took when the tables ran in halves.
constexpr std::size_t kSampleSize = 6;

class MovedHistoryDamage : public ::testing::TestWithParam<TablePart> {};

TEST_P(MovedHistoryDamage, NeighbouringLinesLostAtAMovesBaseLoseOnlyThemselves) {
  // The line a later segment opened under and the line next to it, before or after, damaged
  // together in every pairing of the ways a line is lost: the branch goes on past both to where
  // the base hung, and nothing of the branch the person left comes back onto it.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kSampleSize, [](const MovedHistory& history, const WrittenHistory& written) {
        std::vector<DamageShape> shapes;
        for (const char base : movesBasesOf(history.script)) {
          for (const bool isNext : {false, true}) {
            const auto other =
                isNext ? nextInFile(written.log, base) : previousInFile(written.log, base);
            if (!other) continue;
            const char first = isNext ? base : *other;
            const char second = isNext ? *other : base;
            // A root holds no parent to damage.
            const auto fits = [&](const NeighbourLineDamage& damage, char name) {
              return damage.name.find("parent") == std::string::npos ||
                     findLine(written.log, written.log.ids.at(name))
                             .bytes.find("\"id\":\"" + written.log.ids.at(name).rawValue +
                                         "\",\"parentId\"") != std::string::npos;
            };
            for (const auto& firstDamage : neighbourLineDamages()) {
              for (const auto& secondDamage : neighbourLineDamages()) {
                if (!fits(firstDamage, first) || !fits(secondDamage, second)) continue;
                shapes.emplace_back(std::string(1, first) + " " + firstDamage.name +
                                        ", the next line " + std::string(1, second) + " " +
                                        secondDamage.name,
                                    [=](const WrittenHistory& damaged) {
                                      // The second is found by its id before the first damage moves
                                      // or hides it.
                                      secondDamage.apply(damaged, second);
                                      firstDamage.apply(damaged, first);
                                      return std::string{first, second};
                                    });
              }
            }
          }
        }
        return shapes;
      });
}

TEST_P(MovedHistoryDamage, ADamagedCopyOfANewerLineInAnOlderSegmentLosesOnlyWhatItCovers) {
  // A restored or merged segment file holding a newer segment's line, torn or garbled: over an
  // older line (which alone is lost) or added at the segment's end (nothing is lost).
  expectEachShapeLosesOnlyItsEntries(GetParam(), kSampleSize, [](const MovedHistory&,
                                                    const WrittenHistory& written) {
    std::vector<DamageShape> shapes;
    const auto files = segmentFiles(written.log.root);
    for (const auto& [copied, copiedId] : written.log.ids) {
      const auto source = findLine(written.log, copiedId);
      const auto sourceIndex = std::find(files.begin(), files.end(), source.file) - files.begin();
      const auto copyText = source.bytes.substr(source.start, source.end - source.start);
      for (const auto& [how, makeCopy] : tornCopies()) {
        const auto copy = makeCopy(copyText);
        for (std::ptrdiff_t older = 0; older < sourceIndex; ++older) {
          const auto target = files[static_cast<std::size_t>(older)];
          shapes.emplace_back(std::string(1, copied) + " " + how + " added to the end of " +
                                  target.filename().string(),
                              [=](const WrittenHistory& damaged) {
                                const auto file = damaged.log.root / target.filename();
                                writeBytes(file, readBytes(file) + copy + "\n");
                                return std::string();
                              });
          for (const auto& [over, overId] : written.log.ids) {
            if (findLine(written.log, overId).file != target) continue;
            shapes.emplace_back(
                std::string(1, copied) + " " + how + " over " + std::string(1, over),
                [=, overName = over](const WrittenHistory& damaged) {
                  editLine(damaged.log, overName, [&](std::string& text) { text = copy; });
                  return std::string(1, overName);
                });
          }
        }
      }
    }
    return shapes;
  });
}

TEST_P(MovedHistoryDamage, AnOlderLineGivenANewerEntrysIdLosesOnlyItself) {
  // A line whole but for its id, which names an entry appended after it (a flipped id, or a
  // restored or merged segment file): over the older entry's line, which alone is lost, or beside
  // it, the older line kept, where nothing is lost. The newer entry is read from its own line.
  expectEachShapeLosesOnlyItsEntries(
      GetParam(), kSampleSize, [](const MovedHistory& history, const WrittenHistory& written) {
        std::vector<DamageShape> shapes;
        const auto order = appendOrderOf(history);
        for (std::size_t older = 0; older < order.size(); ++older) {
          for (std::size_t newer = older + 1; newer < order.size(); ++newer) {
            const char over = order[older];
            const auto newerId = written.log.ids.at(order[newer]).rawValue;
            const auto flipped = [=](std::string text) {
              const auto at = text.rfind("},\"id\":\"") + 8;
              text.replace(at, text.find('"', at) - at, newerId);
              return text;
            };
            for (const bool isKept : {false, true}) {
              shapes.emplace_back(std::string(1, over) + (isKept ? " kept, a copy beside it" : "") +
                                      " given the id of " + std::string(1, order[newer]),
                                  [=](const WrittenHistory& damaged) {
                                    editLine(damaged.log, over, [&](std::string& text) {
                                      text = isKept ? text + "\n" + flipped(text) : flipped(text);
                                    });
                                    return isKept ? std::string() : std::string(1, over);
                                  });
            }
          }
        }
        return shapes;
      });
}

INSTANTIATE_TEST_SUITE_P(SegmentSizes, MovedHistoryDamage,
                         ::testing::ValuesIn(tableParts(kTableParts)), nameOfPart);

}  // namespace
}  // namespace brivel::agent::event_log_damage_testing
