#pragma once

// Histories of moves written to an event log, damaged in place and read back every way: what
// the generated damage tables of the event log share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/history_store_test_support.hpp"

namespace brivel::agent::moved_history_testing {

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

/// Writes `script` to a log at `root`: a letter appends an entry of that name under the leaf,
/// "<X" moves the leaf back to X, K appends a compaction and L the move it makes.
inline NamedLog writeHistory(const std::filesystem::path& root, std::string_view script,
                             int64_t segmentSize) {
  NamedLog written{root, {}};
  auto& ids = written.ids;
  JSONLAgentEventLog log(root, damageSession(), segmentSize);
  for (std::size_t at = 0; at < script.size(); ++at) {
    const char step = script[at];
    if (step == '<') {
      log.setCurrentLeaf(ids.at(script[++at]));
      continue;
    }
    auto event = AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high});
    if (step == 'K') {
      event = AgentEvent::compactCompleted(CompactCompleted{
          CompactID{"compact"}, LLMCallID{"call"}, EventRange{ids.at('A'), ids.at('C')},
          "## Goal\nShip it."});
    } else if (step == 'L') {
      event = AgentEvent::branchChanged(
          BranchChanged{ids.at('C'), ids.at('K'), BranchChangeReason::compact});
    }
    ids[step] = log.append(std::move(event), std::nullopt).id;
  }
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
/// page sizes 1, 3, 7 and 50) and expects `expected` from each; a read that throws shows as its
/// error.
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

/// A history of moves: its script (as writeHistory reads it) and the branch the person is on
/// at its end.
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

/// A damage: its name, and the edit that makes it, which gives the entries it touched.
using DamageShape = std::pair<std::string, std::function<std::string(const NamedLog&)>>;

/// The shapes a table runs: all of them in an optimised build; in a checked build, whose
/// sanitizers make each read many times slower, a sample of `checkedCount` of them fixed by
/// `seed`, so that every run checks the same shapes and a failure repeats.
inline std::vector<DamageShape> shapesToRun(std::vector<DamageShape> shapes, unsigned seed,
                                            std::size_t checkedCount) {
#ifdef NDEBUG
  (void)seed;
  (void)checkedCount;
#else
  if (shapes.size() > checkedCount) {
    std::mt19937 random(seed);
    std::vector<DamageShape> sample;
    std::sample(std::make_move_iterator(shapes.begin()), std::make_move_iterator(shapes.end()),
                std::back_inserter(sample), checkedCount, random);
    shapes = std::move(sample);
  }
#endif
  return shapes;
}

/// Writes each moved history with segments of `segmentSize` entries and, for every shape
/// `shapesOf` gives, damages a copy and expects the person's branch less the entries the damage
/// touched, read every way; then appends Z and expects the same branch and Z, and again after
/// a reopen. With `movesBack`, the person then moves back to the second entry kept and goes on
/// with Y there, as a retry of an early prompt does, read every way before and after a reopen.
inline void expectEachShapeLosesOnlyItsEntries(
    int64_t segmentSize,
    const std::function<std::vector<DamageShape>(const MovedHistory&, const NamedLog&)>& shapesOf,
    bool movesBack = false) {
  for (const auto& history : movedHistories()) {
    const history_testing::ScratchDirectory pristineScratch;
    const auto pristine =
        writeHistory(pristineScratch.path() / "events", history.script, segmentSize);
    for (const auto& [shape, damage] : shapesOf(history, pristine)) {
      SCOPED_TRACE(history.name + ", " + shape + ", segments of " + std::to_string(segmentSize));
      const history_testing::ScratchDirectory scratch;
      NamedLog written{scratch.path() / "events", pristine.ids};
      std::filesystem::copy(pristine.root, written.root);
      const auto touched = damage(written);
      auto kept = history.branch;
      std::erase_if(kept, [&](char name) { return touched.find(name) != std::string::npos; });
      // A leaf on a touched line falls to where its branch goes on; the branch is the same.
      {
        JSONLAgentEventLog log(written.root, damageSession(), segmentSize);
        expectOneBranchEveryWay(log, written, kept);
        written.ids['Z'] =
            log.append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::low}),
                       std::nullopt)
                .id;
        expectOneBranchEveryWay(log, written, kept + "Z");
      }
      {
        JSONLAgentEventLog reopened(written.root, damageSession(), segmentSize);
        expectOneBranchEveryWay(reopened, written, kept + "Z");
        if (!movesBack || kept.size() < 2) continue;
        reopened.setCurrentLeaf(written.ids.at(kept[1]));
        written.ids['Y'] =
            reopened
                .append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::medium}),
                        std::nullopt)
                .id;
        expectOneBranchEveryWay(reopened, written, kept.substr(0, 2) + "Y");
      }
      JSONLAgentEventLog movedBack(written.root, damageSession(), segmentSize);
      expectOneBranchEveryWay(movedBack, written, kept.substr(0, 2) + "Y");
    }
  }
}

}  // namespace brivel::agent::moved_history_testing
