// Damage is found at one open and another line is lost at a later one, after a kill that left
// the index without the newer entries' records, or with the index files gone. The damaged line
// an earlier open already joined past stays in its segment: the later loss must not be joined
// through it, past the whole entries stored between the two, but (where nothing places the
// lost line) to the entry stored just before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "agent/session/branch_summary_draft.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/lost_line_table.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"

namespace brivel::agent {
namespace {
namespace later_loss {

namespace fs = std::filesystem;
using history_testing::readBytes;
using history_testing::writeBytes;
using lost_line_table::contextOf;
using lost_line_table::idsOfEntries;
using lost_line_table::Step;

enum class LineDamage { zeroed, cut, removed, copiedToEnd };

const char* nameOf(LineDamage damage) {
  switch (damage) {
    case LineDamage::zeroed:
      return "Zeroed";
    case LineDamage::cut:
      return "Cut";
    case LineDamage::removed:
      return "Removed";
    case LineDamage::copiedToEnd:
      return "CopiedToTheEnd";
  }
  return "?";
}

/// Whether the later open reads the index the kill left, or has to rebuild it.
enum class IndexLayout { leftByAKill, gone };

Step moveBackWithASummary(std::string name, std::string target) {
  return [name, target](SessionManager& manager, std::map<std::string, std::string>& named) {
    BranchSummaryDraft summary;
    summary.summary = name + " summary";
    named[name] = *manager.moveTo(named.at(target), summary);
  };
}

/// Steps before the first damage, steps after it, and the first entry either may damage.
struct Shape {
  const char* name;
  std::vector<Step> before;
  std::string firstDamaged;
  std::vector<Step> after;
};

std::vector<Shape> shapes() {
  using lost_line_table::assistantSays;
  using lost_line_table::userSays;
  return {
      {"linear",
       {userSays("p1"), assistantSays("r1"), userSays("p2"), assistantSays("r2")},
       "p2",
       {userSays("p3"), assistantSays("r3"), userSays("p4"), assistantSays("r4")}},
      // The second move goes back to the first one's summary: every entry damaged first
      // is on a branch the person left, which a join past the later loss must not bring back.
      {"moved back twice with summaries",
       {userSays("p1"), assistantSays("r1"), userSays("p2"), assistantSays("r2"), userSays("p3"),
        assistantSays("r3")},
       "p2",
       {moveBackWithASummary("s1", "r1"), userSays("p4"), assistantSays("r4"),
        moveBackWithASummary("s2", "s1"), userSays("p5"), assistantSays("r5"), userSays("p6")}},
  };
}

/// Damages the line `record` places in `root`, whose pristine bytes `pristine` holds; a copy
/// goes to the end of `newest`, the segment file the next entry goes to.
void damageLine(const fs::path& root, const fs::path& pristine,
                const AgentHistoryIndexRecord& record, const std::string& newest,
                LineDamage damage) {
  const auto file = root / record.segmentPath;
  auto bytes = readBytes(file);
  const auto start = static_cast<std::size_t>(record.byteOffset);
  const auto length = static_cast<std::size_t>(record.byteLength);
  const auto line = readBytes(pristine / record.segmentPath).substr(start, length);
  switch (damage) {
    case LineDamage::zeroed:
      bytes.replace(start, length, std::string(length - 1, '\0') + "\n");
      break;
    case LineDamage::cut:
      bytes.replace(start, length, line.substr(0, length / 2) + "\n");
      break;
    case LineDamage::removed:
      bytes.erase(start, length);
      break;
    case LineDamage::copiedToEnd:
      if (newest != record.segmentPath) {
        writeBytes(root / newest, readBytes(root / newest) + line);
        return;
      }
      bytes += line;
      break;
  }
  writeBytes(file, bytes);
}

/// `entries` without `lost`, with the children of `lostUnplaced` under the entry stored just
/// before it: where nothing places a lost line, that is where what hung under it goes on.
std::shared_ptr<SessionManager> historyJoinedBefore(std::vector<SessionEntry> entries,
                                                    const std::optional<std::string>& leaf,
                                                    const std::set<std::string>& lost,
                                                    const std::string& lostUnplaced) {
  const auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& entry) { return entry.id() == lostUnplaced; });
  auto storage = at->storage();
  std::visit([&](auto& record) { record.parentId = std::prev(at)->id(); }, storage);
  *at = SessionEntry(std::move(storage));
  return lost_line_table::historyWithout(entries, leaf, lost);
}

class LaterLossTableTest
    : public ::testing::TestWithParam<std::tuple<std::size_t, IndexLayout, LineDamage>> {};

// An entry damaged at one open as the parameter says, then (the history gone on with further
// turns and moves) every entry stored since lost at a later open, removed whole or zeroed, in
// segments of a thousand entries and of three: the model is sent the person's branch without
// the two, and what hung under the later one goes on under its parent or, where nothing tells
// that, under the entry stored just before it; never further back.
TEST_P(LaterLossTableTest, ALaterLossJoinsNoFurtherBackThanTheEntryStoredBeforeIt) {
  const auto shape = shapes().at(std::get<0>(GetParam()));
  const auto layout = std::get<1>(GetParam());
  const auto firstDamage = std::get<2>(GetParam());
  history_testing::ScratchDirectory directory;
  FileSessionLibrary library(directory.path() / "lib");
  const auto pristine = directory.path() / "pristine";
  const auto whole = directory.path() / "whole";
  for (const int64_t maxEntries : {1000, 3}) {
    // The ids the manager gives are drawn at random: the history is built once a layout.
    auto metadata = library.create(testing::inWorkspace("/w")).metadata;
    const auto root = FileSessionLibrary::agentHistoryRoot(*metadata.filePath);
    const auto openManager = [&] {
      return std::make_shared<SessionManager>(
          std::make_shared<SegmentedAgentHistoryStore>(root, metadata, maxEntries), metadata);
    };
    std::map<std::string, std::string> named;
    std::vector<SessionEntry> before;
    {
      const auto manager = openManager();
      for (const auto& step : shape.before) step(*manager, named);
    }
    before = openManager()->getEntries();
    fs::remove_all(pristine);
    fs::copy(root, pristine, fs::copy_options::recursive);
    const auto nameOfId = [&](const std::string& id) {
      for (const auto& [name, given] : named) {
        if (given == id) return name;
      }
      return id;
    };
    const auto firstDamaged = std::find_if(before.begin(), before.end(), [&](const auto& entry) {
      return entry.id() == named.at(shape.firstDamaged);
    });
    for (auto damaged = firstDamaged; damaged != before.end(); ++damaged) {
      fs::remove_all(root);
      fs::copy(pristine, root, fs::copy_options::recursive);
      const auto index = history_testing::readStoredIndex(pristine);
      damageLine(root, pristine, index.entries.at(damaged->id()),
                 index.entries.at(before.back().id()).segmentPath, firstDamage);
      // An open that finds the damage and joins past it, and one that goes on from there until
      // a kill, which leaves the index files as that open last wrote them.
      (void)openManager();
      std::vector<SessionEntry> entries = before;
      std::optional<std::string> leaf;
      history_testing::StoredIndexFiles indexAtKill;
      std::string manifestAtKill;
      {
        const auto manager = openManager();
        for (const auto& step : shape.after) step(*manager, named);
        indexAtKill = history_testing::readIndexFiles(root);
        manifestAtKill = readBytes(root / "manifest.json");
      }
      fs::remove_all(whole);
      fs::copy(root, whole, fs::copy_options::recursive);
      {
        // As stored: a summary's time is kept to the second.
        const auto manager = openManager();
        for (const auto& entry : manager->getEntries()) {
          if (std::none_of(before.begin(), before.end(),
                           [&](const auto& held) { return held.id() == entry.id(); })) {
            entries.push_back(entry);
          }
        }
        leaf = manager->getLeafId();
      }
      const auto wholeIndex = history_testing::readStoredIndex(whole);
      for (auto lost = entries.begin() + static_cast<long>(before.size()); lost != entries.end();
           ++lost) {
        for (const auto laterLoss : {LineDamage::removed, LineDamage::zeroed}) {
          SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(maxEntries) +
                       " entries a segment: " + nameOfId(damaged->id()) + " " +
                       nameOf(firstDamage) + ", then " + nameOfId(lost->id()) + " " +
                       nameOf(laterLoss));
          fs::remove_all(root);
          fs::copy(whole, root, fs::copy_options::recursive);
          writeBytes(root / "manifest.json", manifestAtKill);
          history_testing::writeIndexFiles(root, indexAtKill);
          if (layout == IndexLayout::gone) {
            history_testing::writeIndexFiles(root, history_testing::StoredIndexFiles{});
          }
          damageLine(root, whole, wholeIndex.entries.at(lost->id()), {}, laterLoss);
          std::set<std::string> lostIds{lost->id()};
          if (firstDamage != LineDamage::copiedToEnd) lostIds.insert(damaged->id());
          // Where something still places the later line (a record an earlier roll-over wrote,
          // or the tip its segment was opened under), it goes on under its parent.
          const auto placed = lost_line_table::historyWithout(entries, leaf, lostIds);
          const auto unplaced = historyJoinedBefore(entries, leaf, lostIds, lost->id());
          std::vector<std::string> branch;
          std::vector<std::string> context;
          std::string appended;
          try {
            const auto manager = openManager();
            branch = idsOfEntries(manager->getBranch(std::nullopt));
            context = contextOf(*manager);
            const auto isPlaced = branch == idsOfEntries(placed->getBranch(std::nullopt)) &&
                                  context == contextOf(*placed);
            const auto isUnplaced = branch == idsOfEntries(unplaced->getBranch(std::nullopt)) &&
                                    context == contextOf(*unplaced);
            EXPECT_TRUE(isPlaced || isUnplaced)
                << "branch " << ::testing::PrintToString(branch) << ", expected "
                << ::testing::PrintToString(idsOfEntries(placed->getBranch(std::nullopt))) << " or "
                << ::testing::PrintToString(idsOfEntries(unplaced->getBranch(std::nullopt)))
                << "\ncontext " << ::testing::PrintToString(context) << "\nexpected "
                << ::testing::PrintToString(contextOf(*placed));
            // Paged back a page of one entry at a time, as the transcript reads it.
            std::vector<std::string> pagedBack;
            for (auto cursor = manager->getLeafId(); cursor;) {
              const auto page = idsOfEntries(manager->getBranch(*cursor));
              pagedBack.insert(pagedBack.begin(), page.back());
              cursor = page.size() > 1 ? std::optional(page[page.size() - 2]) : std::nullopt;
            }
            EXPECT_EQ(pagedBack, branch);
            appended = manager->appendMessage(
                AgentMessage::user(UserMessage{{ContentBlock::text("next")}}));
            context = contextOf(*manager);
          } catch (const std::exception& error) {
            ADD_FAILURE() << "a read failed: " << error.what();
            continue;
          }
          const auto reopened = openManager();
          EXPECT_EQ(contextOf(*reopened), context);
          EXPECT_EQ(reopened->getLeafId(), appended);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LaterLossTableTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, 2),
                       ::testing::Values(IndexLayout::leftByAKill, IndexLayout::gone),
                       ::testing::Values(LineDamage::zeroed, LineDamage::cut, LineDamage::removed,
                                         LineDamage::copiedToEnd)),
    [](const ::testing::TestParamInfo<LaterLossTableTest::ParamType>& shape) {
      return std::string(std::get<0>(shape.param) == 0 ? "linear" : "movedBackTwice") +
             (std::get<1>(shape.param) == IndexLayout::leftByAKill ? "IndexLeftByAKill"
                                                                   : "IndexGone") +
             "FirstLine" + nameOf(std::get<2>(shape.param));
    });

}  // namespace later_loss
}  // namespace
}  // namespace brivel::agent
