#pragma once

// Histories written to an event log as a person makes them, damaged in place and read back every
// way: what the event log's generated damage tables share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "support/sampled_table.hpp"

namespace brivel::agent::event_log_damage_testing {

inline AgentSessionMetadata damageSession() {
  AgentSessionMetadata session;
  session.id = AgentSessionID{"s1"};
  session.cwd = "/w";
  return session;
}

/// A written log and its entries by letter.
struct NamedLog {
  std::filesystem::path root;
  std::map<char, AgentEventID> ids;
};

/// A history written through the log, and its manifest as stored after the last step, before
/// the log's close wrote it again (as a kill leaves it).
struct WrittenHistory {
  NamedLog log;
  std::string manifestAtKill;
};

/// Writes `script` to a log at `root`: a letter appends an entry of that name under the leaf
/// ('K' a compaction's summary, 'L' the branch change it announces, any other a setting), "<X"
/// moves the leaf back to X, as a retry or a move back does, so that the next append opens a
/// segment.
inline WrittenHistory writeHistory(const std::filesystem::path& root, std::string_view script,
                                   int64_t segmentSize) {
  WrittenHistory written{{root, {}}, {}};
  auto& ids = written.log.ids;
  JSONLAgentEventLog log(root, damageSession(), segmentSize);
  for (std::size_t at = 0; at < script.size(); ++at) {
    const char step = script[at];
    if (step == '<') {
      log.setCurrentLeaf(ids.at(script[++at]));
      continue;
    }
    auto event = AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high});
    if (step == 'K') {
      event = AgentEvent::compactCompleted(CompactCompleted{CompactID{"compact"}, LLMCallID{"call"},
                                                            EventRange{ids.at('A'), ids.at('C')},
                                                            "## Goal\nShip it."});
    } else if (step == 'L') {
      event = AgentEvent::branchChanged(
          BranchChanged{ids.at('C'), ids.at('K'), BranchChangeReason::compact});
    }
    ids[step] = log.append(std::move(event), std::nullopt).id;
  }
  written.manifestAtKill = history_testing::readBytes(root / "manifest.json");
  return written;
}

/// The file holding the line of `id` (its first), its bytes, and where that line starts and
/// ends (before its line feed).
struct StoredLine {
  std::filesystem::path file;
  std::string bytes;
  std::size_t start = 0;
  std::size_t end = 0;

  [[nodiscard]] std::string text() const { return bytes.substr(start, end - start); }
};

inline StoredLine findLine(const NamedLog& log, const AgentEventID& id) {
  for (const auto& item : std::filesystem::directory_iterator(log.root)) {
    if (item.path().extension() != ".jsonl") continue;
    auto bytes = history_testing::readBytes(item.path());
    const auto at = bytes.find("},\"id\":\"" + id.rawValue + "\"");
    if (at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto end = bytes.find('\n', at);
    return {item.path(), std::move(bytes), start, end};
  }
  ADD_FAILURE() << "no line of " << id.rawValue;
  return {};
}

/// Edits the line of entry `name` in place: `edit` gets the line without its line feed.
inline void editLine(const NamedLog& log, char name,
                     const std::function<void(std::string&)>& edit) {
  auto line = findLine(log, log.ids.at(name));
  auto text = line.text();
  edit(text);
  line.bytes.replace(line.start, line.end - line.start, text);
  history_testing::writeBytes(line.file, line.bytes);
}

/// The line of `name` zeroed with its line feed, as a power loss leaves it.
inline void zeroLine(const NamedLog& log, char name) {
  auto line = findLine(log, log.ids.at(name));
  for (auto at = line.start; at <= line.end; ++at) line.bytes[at] = '\0';
  history_testing::writeBytes(line.file, line.bytes);
}

/// The line of `name` removed with its line feed.
inline void removeLine(const NamedLog& log, char name) {
  auto line = findLine(log, log.ids.at(name));
  line.bytes.erase(line.start, line.end + 1 - line.start);
  history_testing::writeBytes(line.file, line.bytes);
}

/// The name of the entry whose line `text` is; nothing for a header or a footer.
inline std::optional<char> entryOfLine(const NamedLog& log, std::string_view text) {
  for (const auto& [letter, id] : log.ids) {
    if (text.find("},\"id\":\"" + id.rawValue + "\"") != std::string_view::npos) return letter;
  }
  return std::nullopt;
}

/// The name of the entry whose line follows the line of `name` in its file; nothing when a
/// header or footer follows it, or nothing does.
inline std::optional<char> nextInFile(const NamedLog& log, char name) {
  const auto line = findLine(log, log.ids.at(name));
  const auto next = line.end + 1;
  const auto end = line.bytes.find('\n', next);
  if (end == std::string::npos) return std::nullopt;
  return entryOfLine(log, std::string_view(line.bytes).substr(next, end - next));
}

/// The name of the entry whose line precedes the line of `name` in its file; nothing when a
/// header precedes it.
inline std::optional<char> previousInFile(const NamedLog& log, char name) {
  const auto line = findLine(log, log.ids.at(name));
  if (line.start == 0) return std::nullopt;
  const auto start = line.bytes.rfind('\n', line.start - 2);
  const auto from = start == std::string::npos ? 0 : start + 1;
  return entryOfLine(log, std::string_view(line.bytes).substr(from, line.start - 1 - from));
}

/// The segment files of `root`, oldest first.
inline std::vector<std::filesystem::path> segmentFiles(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(root)) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// The id member of an entry line replaced by `id`.
inline std::string withId(std::string text, const std::string& id) {
  const auto at = text.rfind("},\"id\":\"") + 8;
  text.replace(at, text.find('"', at) - at, id);
  return text;
}

inline std::string namesOf(const NamedLog& log, const std::vector<AgentEventEntry>& entries) {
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

/// The names of the entries a read gives, or the error it failed with.
inline std::string namesOrError(const std::function<std::string()>& names) {
  try {
    return names();
  } catch (const AgentEventLogError& error) {
    return std::string(error.what());
  }
}

/// The branch read newest first a page at a time, as the transcript scrolls back; a page that
/// goes on past a hundred pages shows as "...".
inline std::string pagedNewestFirst(JSONLAgentEventLog& log, const NamedLog& stored,
                                    const AgentEventID& tip, int64_t pageSize) {
  auto page = log.loadLatestDurables(tip, pageSize);
  std::string names;
  for (int pages = 0; !page.empty(); ++pages) {
    if (pages == 100) return "..." + names;
    names = namesOf(stored, page) + names;
    page = log.loadDurablesBefore(page.front().id, pageSize);
  }
  return names;
}

/// The branch read oldest first a page at a time.
inline std::string pagedOldestFirst(JSONLAgentEventLog& log, const NamedLog& stored,
                                    const AgentEventID& tip, int64_t pageSize) {
  auto page = log.loadEarliestDurables(tip, pageSize);
  std::string names;
  for (int pages = 0; !page.empty(); ++pages) {
    if (pages == 100) return names + "...";
    names += namesOf(stored, page);
    page = log.loadDurablesAfter(page.back().id, tip, pageSize);
  }
  return names;
}

/// Reads the branch from the log's leaf every way (whole and paged, newest and oldest first, at
/// page sizes 1, 3, 7 and 50) and expects `expected` from each, each entry once; a read that
/// throws shows as its error.
inline void expectOneBranchEveryWay(JSONLAgentEventLog& log, const NamedLog& names,
                                    const std::string& expected) {
  const auto leaf = log.currentLeaf();
  ASSERT_TRUE(leaf.has_value());
  EXPECT_EQ(namesOrError([&] { return namesOf(names, log.loadLatestDurables(*leaf, 100)); }),
            expected);
  EXPECT_EQ(namesOrError([&] { return namesOf(names, log.loadEarliestDurables(*leaf, 100)); }),
            expected);
  for (const int64_t pageSize : {1, 3, 7, 50}) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    EXPECT_EQ(namesOrError([&] { return pagedNewestFirst(log, names, *leaf, pageSize); }),
              expected);
    EXPECT_EQ(namesOrError([&] { return pagedOldestFirst(log, names, *leaf, pageSize); }),
              expected);
  }
}

/// A history of moves for the generated damage tables: its script (as writeHistory reads it)
/// and the branch the person is on at its end.
struct MovedHistory {
  std::string name;
  std::string script;
  std::string branch;
};

inline const std::vector<MovedHistory>& movedHistories() {
  static const std::vector<MovedHistory> histories = {
      {"retried once", "ABCDE<CFG", "ABCFG"},
      {"retried twice from one point", "ABCDE<CFG<CHI", "ABCHI"},
      {"moved back twice, compacted", "ABCDE<CFGH<FIKLJ", "ABCFIKLJ"},
      {"moved back to the first entry, then on", "ABC<AD<DEF<BGH", "ABGH"},
      {"compacted, then retried", "ABCKLD<LEF", "ABCKLEF"},
  };
  return histories;
}

/// The entries of `history` in the order they were appended.
inline std::string appendOrderOf(const MovedHistory& history) {
  std::string order;
  for (std::size_t at = 0; at < history.script.size(); ++at) {
    if (history.script[at] == '<') {
      ++at;
    } else {
      order.push_back(history.script[at]);
    }
  }
  return order;
}

/// A line as a torn copy holds it: cut in half, cut just after its parent, or with the name of
/// its event garbled.
inline std::vector<std::pair<std::string, std::function<std::string(std::string)>>> tornCopies() {
  return {
      {"cut in half", [](std::string text) { return text.substr(0, text.size() / 2); }},
      {"cut after its parent",
       [](std::string text) {
         const auto at = text.find("\"parentId\":\"");
         if (at == std::string::npos) return text.substr(0, text.size() / 2);
         return text.substr(0, text.find('"', at + 12) + 1);
       }},
      {"with its event key garbled",
       [](std::string text) {
         text[3] = text[3] == 'X' ? 'Y' : 'X';
         return text;
       }},
  };
}

/// A damage: its name, and the edit that makes it, which gives the entries it touched.
using DamageShape = std::pair<std::string, std::function<std::string(const WrittenHistory&)>>;

/// One entry's share of a generated table: the segment size the moved histories are written
/// with (100 keeps a move's base and its neighbours in one file, 3 parts them), and every
/// `parts`th case of the table from the `part`th (counted from 0), so that no entry of a large
/// table runs long on a loaded machine, whichever build.
struct TablePart {
  int64_t segmentSize = 0;
  std::size_t part = 0;
  std::size_t parts = 1;
};

/// The parts each generated table of moved histories runs in, each an entry of its own
/// (tests/CMakeLists.txt lists them): a whole table took a minute and a half optimised on a
/// quiet machine, and may take well over two on a loaded one.
inline constexpr std::size_t kTableParts = 8;

/// Every part of a table cut in `parts`, for both segment sizes.
inline std::vector<TablePart> tableParts(std::size_t parts) {
  std::vector<TablePart> all;
  for (const int64_t segmentSize : {100, 3}) {
    for (std::size_t part = 0; part < parts; ++part) all.push_back({segmentSize, part, parts});
  }
  return all;
}

/// A part's test name: "of3part2".
inline std::string nameOfPart(const ::testing::TestParamInfo<TablePart>& info) {
  return "of" + std::to_string(info.param.segmentSize) + "part" +
         std::to_string(info.param.part + 1);
}

/// Writes each moved history with `part`'s segment size and, for every shape `shapesOf` gives in
/// `part` of the table all the histories' shapes make, damages a copy and expects the person's
/// branch less the entries the damage touched, read every way; then appends Z and expects the
/// same branch and Z, and again after a reopen. With `movesBack`, the person then moves back to
/// the second entry kept and goes on with Y there, as a retry of an early prompt does, read
/// every way before and after a reopen. A sanitized build runs `sampleSize` of the part's cases,
/// picked by the test's name (see sampled_table.hpp).
inline void expectEachShapeLosesOnlyItsEntries(
    const TablePart& part, std::size_t sampleSize,
    const std::function<std::vector<DamageShape>(const MovedHistory&, const WrittenHistory&)>&
        shapesOf,
    bool movesBack = false) {
  const auto segmentSize = part.segmentSize;
  struct ShapeCase {
    const MovedHistory* history;
    const WrittenHistory* pristine;
    DamageShape shape;
  };
  // Each history is written once, and each case damages a copy.
  std::vector<std::unique_ptr<history_testing::ScratchDirectory>> pristineScratches;
  std::vector<WrittenHistory> pristines;
  pristines.reserve(movedHistories().size());
  std::vector<ShapeCase> table;
  for (const auto& history : movedHistories()) {
    pristineScratches.push_back(std::make_unique<history_testing::ScratchDirectory>());
    pristines.push_back(
        writeHistory(pristineScratches.back()->path() / "events", history.script, segmentSize));
    for (auto& shape : shapesOf(history, pristines.back())) {
      table.push_back({&history, &pristines.back(), std::move(shape)});
    }
  }
  std::vector<ShapeCase> cases;
  for (auto index = part.part; index < table.size(); index += part.parts) {
    cases.push_back(std::move(table[index]));
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  for (const auto& [history, pristine, shapeCase] : test_support::sampledTable(
           std::move(cases), sampleSize, test_support::seedOf(std::string(test->name())))) {
    const auto& [shape, damage] = shapeCase;
    SCOPED_TRACE(history->name + ", " + shape + ", segments of " + std::to_string(segmentSize));
    const history_testing::ScratchDirectory scratch;
    WrittenHistory written{{scratch.path() / "events", pristine->log.ids},
                           pristine->manifestAtKill};
    std::filesystem::copy(pristine->log.root, written.log.root);
    const auto touched = damage(written);
    auto kept = history->branch;
    std::erase_if(kept, [&](char name) { return touched.find(name) != std::string::npos; });
    auto& names = written.log;
    // A leaf on a touched line falls to where its branch goes on; the branch is the same.
    {
      JSONLAgentEventLog log(names.root, damageSession(), segmentSize);
      expectOneBranchEveryWay(log, names, kept);
      names.ids['Z'] =
          log.append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::low}),
                     std::nullopt)
              .id;
      expectOneBranchEveryWay(log, names, kept + "Z");
    }
    {
      JSONLAgentEventLog reopened(names.root, damageSession(), segmentSize);
      expectOneBranchEveryWay(reopened, names, kept + "Z");
      if (!movesBack || kept.size() < 2) continue;
      reopened.setCurrentLeaf(names.ids.at(kept[1]));
      names.ids['Y'] =
          reopened
              .append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::medium}),
                      std::nullopt)
              .id;
      expectOneBranchEveryWay(reopened, names, kept.substr(0, 2) + "Y");
    }
    JSONLAgentEventLog movedBack(names.root, damageSession(), segmentSize);
    expectOneBranchEveryWay(movedBack, names, kept.substr(0, 2) + "Y");
  }
}

}  // namespace brivel::agent::event_log_damage_testing
