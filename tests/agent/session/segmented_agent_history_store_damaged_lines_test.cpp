// Damage rarely keeps to one line or one shape: a power loss can spoil several neighbouring
// blocks at once, and a flipped bit can hit any member's key. Two damaged lines side by side
// lose their two entries and nothing else, whatever each damage is and whichever entries they
// held, and a garbled key loses at most its own line's entry; no read of the session fails.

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
#include <vector>

#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/lost_line_table.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"
#include "support/sampled_table.hpp"

namespace brivel::agent {
namespace {
namespace damaged_pairs {

namespace fs = std::filesystem;
using history_testing::readBytes;
using history_testing::writeBytes;

enum class LineDamage {
  controlByte,
  garbledByte,
  cut,
  zeroed,
  zeroedWithoutLineFeed,
  removed,
  replacedByCopy,
  copiedToEnd
};

constexpr LineDamage kLineDamages[] = {LineDamage::controlByte,
                                       LineDamage::garbledByte,
                                       LineDamage::cut,
                                       LineDamage::zeroed,
                                       LineDamage::zeroedWithoutLineFeed,
                                       LineDamage::removed,
                                       LineDamage::replacedByCopy,
                                       LineDamage::copiedToEnd};

/// What a damage does to a line, and its name as a test's parameter.
struct LineDamageName {
  const char* text;
  const char* parameter;
};

LineDamageName nameOf(LineDamage damage) {
  switch (damage) {
    case LineDamage::controlByte:
      return {"a control byte after its id", "ControlByte"};
    case LineDamage::garbledByte:
      return {"a byte that is no UTF-8 after its id", "GarbledByte"};
    case LineDamage::cut:
      return {"cut", "Cut"};
    case LineDamage::zeroed:
      return {"zeroed to its line feed", "Zeroed"};
    case LineDamage::zeroedWithoutLineFeed:
      return {"zeroed with its line feed", "ZeroedWithItsLineFeed"};
    case LineDamage::removed:
      return {"removed whole", "Removed"};
    case LineDamage::replacedByCopy:
      return {"replaced by a copy of the first line", "ReplacedByACopy"};
    case LineDamage::copiedToEnd:
      return {"copied to the end", "CopiedToTheEnd"};
  }
  return {"?", "?"};
}

/// Whether the index is read as the store left it, or has to be rebuilt from the segments,
/// which then alone say where a lost entry hung.
enum class IndexLayout { readWhole, rebuilt };

/// What a damaged history must read as: exactly the undamaged one without the lost entries, or
/// (where nothing is left to say where a lost entry hung, or a damaged line may still read as
/// its entry) a branch that holds every entry of that one in order.
enum class Match { exact, holdsEveryKeptEntry };

/// Whether `branch` holds every id of `kept`, in order: a rebuilt index may join past lost lines
/// onto another branch (nothing is left to say where they hung), but loses no kept entry.
bool holdsInOrder(const std::vector<std::string>& branch, const std::vector<std::string>& kept) {
  auto at = branch.begin();
  for (const auto& id : kept) {
    at = std::find(at, branch.end(), id);
    if (at == branch.end()) return false;
    ++at;
  }
  return true;
}

/// Where each member's key starts in a stored line, after its opening quote.
std::vector<std::size_t> keysIn(const std::string& line) {
  std::vector<std::size_t> keys;
  for (std::size_t quote = line.find('"'); quote != std::string::npos;
       quote = line.find('"', quote + 1)) {
    if (quote == 0 || (line[quote - 1] != '{' && line[quote - 1] != ',')) continue;
    const auto close = line.find('"', quote + 1);
    if (close == std::string::npos || line.compare(close, 2, "\":") != 0) continue;
    keys.push_back(quote + 1);
  }
  return keys;
}

/// One history of a shape, built once, that each case copies back before damaging it.
class DamagedHistory {
 public:
  DamagedHistory(FileSessionLibrary& library, const fs::path& scratch,
                 const lost_line_table::Shape& shape, int64_t maxEntries)
      : library_(library),
        maxEntries_(maxEntries),
        pristine_(scratch / "pristine"),
        probe_(scratch / "probe") {
    metadata_ = library.create(testing::inWorkspace("/w")).metadata;
    root_ = FileSessionLibrary::agentHistoryRoot(*metadata_.filePath);
    {
      auto manager = openManager();
      for (const auto& step : shape.steps) step(*manager, named_);
    }
    const auto manager = openManager();
    entries_ = manager->getEntries();
    leaf_ = manager->getLeafId();
    fs::remove_all(pristine_);
    fs::copy(root_, pristine_, fs::copy_options::recursive);
  }

  [[nodiscard]] std::shared_ptr<SessionManager> openManager() const {
    return std::make_shared<SessionManager>(
        std::make_shared<SegmentedAgentHistoryStore>(root_, metadata_, maxEntries_), metadata_);
  }
  [[nodiscard]] const std::vector<SessionEntry>& entries() const { return entries_; }
  [[nodiscard]] std::size_t positionOf(const std::string& name) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
      return entry.id() == named_.at(name);
    });
    return static_cast<std::size_t>(found - entries_.begin());
  }
  [[nodiscard]] std::string nameOf(const std::string& id) const {
    for (const auto& [name, named] : named_) {
      if (named == id) return name;
    }
    return id;
  }
  void restore() const {
    fs::remove_all(root_);
    fs::copy(pristine_, root_, fs::copy_options::recursive);
  }

  /// Damages the line of `id`; lines after it in its file move as the damage says.
  void damage(const std::string& id, LineDamage damage) const {
    const auto index = history_testing::readStoredIndex(pristine_);
    const auto& record = index.entries.at(id);
    const auto file = root_ / record.segmentPath;
    auto bytes = readBytes(file);
    const auto start = static_cast<std::size_t>(record.byteOffset);
    const auto length = static_cast<std::size_t>(record.byteLength);
    const auto line = readBytes(pristine_ / record.segmentPath).substr(start, length);
    const auto idMember = "\"id\":\"" + id + "\"";
    const auto afterId = line.find(idMember) + idMember.size();
    switch (damage) {
      case LineDamage::controlByte:
        bytes[start + afterId] = '\x01';
        break;
      case LineDamage::garbledByte:
        bytes[start + afterId] = '\xFF';
        break;
      case LineDamage::cut:
        bytes.replace(start, length, line.substr(0, length / 2) + "\n");
        break;
      case LineDamage::zeroed:
        bytes.replace(start, length, std::string(length - 1, '\0') + "\n");
        break;
      case LineDamage::zeroedWithoutLineFeed:
        bytes.replace(start, length, std::string(length, '\0'));
        break;
      case LineDamage::removed:
        bytes.erase(start, length);
        break;
      case LineDamage::replacedByCopy: {
        const auto& first = index.entries.at(entries_.front().id());
        bytes.replace(start, length,
                      readBytes(pristine_ / first.segmentPath)
                          .substr(static_cast<std::size_t>(first.byteOffset),
                                  static_cast<std::size_t>(first.byteLength)));
        break;
      }
      case LineDamage::copiedToEnd: {
        const auto newest = root_ / index.entries.at(*leaf_).segmentPath;
        if (newest == file) {
          bytes += line;
        } else {
          writeBytes(newest, readBytes(newest) + line);
        }
        break;
      }
    }
    writeBytes(file, bytes);
  }

  /// The line of `id` as the undamaged history holds it.
  [[nodiscard]] std::string lineOf(const std::string& id) const {
    const auto index = history_testing::readStoredIndex(pristine_);
    const auto& record = index.entries.at(id);
    return readBytes(pristine_ / record.segmentPath)
        .substr(static_cast<std::size_t>(record.byteOffset),
                static_cast<std::size_t>(record.byteLength));
  }

  /// Changes the first letter of the key that starts `keyAt` bytes into the line of `id`.
  void garbleKey(const std::string& id, std::size_t keyAt) const {
    const auto index = history_testing::readStoredIndex(pristine_);
    const auto& record = index.entries.at(id);
    const auto file = root_ / record.segmentPath;
    auto bytes = readBytes(file);
    auto& letter = bytes[static_cast<std::size_t>(record.byteOffset) + keyAt];
    letter = letter == 'q' ? 'x' : 'q';
    writeBytes(file, bytes);
  }

  /// Whether the damaged line of `id` still reads as its entry, asked of a copy of the history
  /// so that the history itself is first opened as damaged.
  [[nodiscard]] bool readsAsItsEntry(const std::string& id) const {
    fs::remove_all(probe_);
    fs::copy(root_, probe_, fs::copy_options::recursive);
    SessionManager manager(
        std::make_shared<SegmentedAgentHistoryStore>(probe_, metadata_, maxEntries_), metadata_);
    return manager.getEntry(id).has_value();
  }

  void removeIndex() const {
    history_testing::writeIndexFiles(root_, history_testing::StoredIndexFiles{});
  }

  /// Opens the damaged history and reads it every way a session does: the branch, the model's
  /// context, paged back and forward at several page sizes, a fork, an append and a reopen.
  void expectReadsWithout(const std::set<std::string>& lost, Match match) const {
    using lost_line_table::contextOf;
    using lost_line_table::idsOfEntries;
    const auto oracle = lost_line_table::historyWithout(entries_, leaf_, lost);
    const auto expectedBranch = idsOfEntries(oracle->getBranch(std::nullopt));
    std::vector<std::string> branch;
    std::vector<std::string> context;
    std::string appended;
    {
      const auto manager = openManager();
      branch = idsOfEntries(manager->getBranch(std::nullopt));
      context = contextOf(*manager);
      if (match == Match::exact) {
        EXPECT_EQ(branch, expectedBranch);
        EXPECT_EQ(context, contextOf(*oracle));
      } else {
        EXPECT_TRUE(holdsInOrder(branch, expectedBranch)) << ::testing::PrintToString(branch);
      }
      const auto held = idsOfEntries(manager->getEntries());
      for (const auto& entry : entries_) {
        if (lost.contains(entry.id())) continue;
        EXPECT_NE(std::find(held.begin(), held.end(), entry.id()), held.end()) << entry.id();
      }
      expectPagedBothWays(*manager, branch);
      const auto fork = library_.fork(metadata_, std::nullopt, {"/w", false});
      EXPECT_EQ(contextOf(*fork.manager), context);
      appended =
          manager->appendMessage(AgentMessage::user(UserMessage{{ContentBlock::text("next")}}));
      auto extended = branch;
      extended.push_back(appended);
      EXPECT_EQ(idsOfEntries(manager->getBranch(std::nullopt)), extended);
      context = contextOf(*manager);
    }
    const auto reopened = openManager();
    EXPECT_EQ(contextOf(*reopened), context);
    EXPECT_EQ(reopened->getLeafId(), appended);
  }

 private:
  /// Back from the tip a page of entries at a time, and forward a page of messages at a time,
  /// as the transcript pages them in.
  static void expectPagedBothWays(SessionManager& manager, const std::vector<std::string>& branch) {
    std::vector<std::string> messages;
    for (const auto& entry : manager.getBranch(std::nullopt)) {
      if (entry.getIf<MessageEntry>() != nullptr) messages.push_back(entry.id());
    }
    for (const std::size_t pageSize : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
      SCOPED_TRACE(pageSize);
      std::vector<std::string> pagedBack;
      for (auto cursor = manager.getLeafId(); cursor;) {
        const auto page = lost_line_table::idsOfEntries(manager.getBranch(*cursor));
        const auto taken = std::min(pageSize, page.size());
        pagedBack.insert(pagedBack.begin(), page.end() - static_cast<long>(taken), page.end());
        cursor = page.size() > taken ? std::optional(page[page.size() - taken - 1]) : std::nullopt;
      }
      EXPECT_EQ(pagedBack, branch);
      std::vector<std::string> pagedForward;
      for (;;) {
        const auto known = pagedForward.empty() ? std::string() : pagedForward.back();
        const auto after = lost_line_table::idsOfEntries(manager.getBranchMessagesAfter(
            [&known](const std::string& id) { return id == known; }));
        const auto taken = std::min(pageSize, after.size());
        pagedForward.insert(pagedForward.end(), after.begin(),
                            after.begin() + static_cast<long>(taken));
        if (taken == after.size()) break;
      }
      EXPECT_EQ(pagedForward, messages);
    }
  }

  FileSessionLibrary& library_;
  const int64_t maxEntries_;
  const fs::path pristine_;
  const fs::path probe_;
  SessionMetadata metadata_;
  fs::path root_;
  std::map<std::string, std::string> named_;
  std::vector<SessionEntry> entries_;
  std::optional<std::string> leaf_;
};

class DamagedPairTableTest
    : public ::testing::TestWithParam<std::tuple<std::size_t, IndexLayout, LineDamage>> {};

// The first line of each pair damaged as the parameter says and the second every way, at
// every two neighbouring lines from the first damaged step on, in segments of a thousand
// entries and of three (so a pair also straddles two files).
TEST_P(DamagedPairTableTest, TwoNeighbouringDamagedLinesLoseOnlyTheirEntries) {
  const auto shape = lost_line_table::shapes().at(std::get<0>(GetParam()));
  const auto layout = std::get<1>(GetParam());
  const auto firstDamage = std::get<2>(GetParam());
  history_testing::ScratchDirectory directory;
  FileSessionLibrary library(directory.path() / "lib");
  for (const int64_t maxEntries : {1000, 3}) {
    const DamagedHistory history(library, directory.path(), shape, maxEntries);
    const auto& entries = history.entries();
    // Every pair every way in an optimised build; a sanitized one runs a sample of them.
    const auto firstPair = history.positionOf(shape.firstLost);
    const auto sample = test_support::sampledPositions(
        (entries.size() - 1 - firstPair) * std::size(kLineDamages), 12,
        test_support::seedOf(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            std::to_string(maxEntries)));
    std::size_t position = 0;
    for (auto first = firstPair; first + 1 < entries.size(); ++first) {
      const auto& firstId = entries[first].id();
      const auto& secondId = entries[first + 1].id();
      for (const auto secondDamage : kLineDamages) {
        if (!std::binary_search(sample.begin(), sample.end(), position++)) continue;
        SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(maxEntries) +
                     " entries a segment: " + history.nameOf(firstId) + " " +
                     nameOf(firstDamage).text + ", then " + history.nameOf(secondId) + " " +
                     nameOf(secondDamage).text);
        history.restore();
        // The later line first, so that the earlier one's damage moves nothing it needs.
        history.damage(secondId, secondDamage);
        history.damage(firstId, firstDamage);
        if (layout == IndexLayout::rebuilt) history.removeIndex();
        std::set<std::string> lost;
        if (firstDamage != LineDamage::copiedToEnd) lost.insert(firstId);
        if (secondDamage != LineDamage::copiedToEnd) lost.insert(secondId);
        try {
          history.expectReadsWithout(
              lost, layout == IndexLayout::readWhole ? Match::exact : Match::holdsEveryKeptEntry);
        } catch (const std::exception& error) {
          ADD_FAILURE() << "a read failed: " << error.what();
        }
      }
    }
  }
}

class GarbledKeyTableTest : public ::testing::TestWithParam<std::tuple<std::size_t, int64_t>> {};

// A key of any member, in any entry's line: the line may still read as its entry less that
// member (a name the store did not write is passed over, as a newer version's would be), or
// be lost; the rest of the history reads as ever.
TEST_P(GarbledKeyTableTest, AGarbledKeyLosesAtMostItsEntry) {
  const auto shape = lost_line_table::shapes().at(std::get<0>(GetParam()));
  const auto maxEntries = std::get<1>(GetParam());
  history_testing::ScratchDirectory directory;
  FileSessionLibrary library(directory.path() / "lib");
  {
    const DamagedHistory history(library, directory.path(), shape, maxEntries);
    const auto& entries = history.entries();
    // Every key of every line in an optimised build; a sanitized one runs a sample of them.
    std::vector<std::pair<std::size_t, std::size_t>> table;
    for (auto position = history.positionOf(shape.firstLost); position < entries.size();
         ++position) {
      for (const auto keyAt : keysIn(history.lineOf(entries[position].id()))) {
        table.emplace_back(position, keyAt);
      }
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    for (const auto& [position, keyAt] :
         test_support::sampledTable(std::move(table), 20, test_support::seedOf(test->name()))) {
      const auto& id = entries[position].id();
      const auto line = history.lineOf(id);
      SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(maxEntries) +
                   " entries a segment: " + history.nameOf(id) + "'s key " +
                   line.substr(keyAt, line.find('"', keyAt) - keyAt));
      history.restore();
      history.garbleKey(id, keyAt);
      try {
        if (!history.readsAsItsEntry(id)) {
          history.expectReadsWithout({id}, Match::exact);
        } else {
          history.expectReadsWithout({}, Match::holdsEveryKeptEntry);
        }
      } catch (const std::exception& error) {
        ADD_FAILURE() << "a read failed: " << error.what();
      }
    }
  }
}

// In segments of a thousand entries and of three, so that the garbled line lies in the open
// segment, which every open reads, or in a closed one, which an open trusts unread.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GarbledKeyTableTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, 4), ::testing::Values(1000, 3)),
    [](const ::testing::TestParamInfo<GarbledKeyTableTest::ParamType>& shape) {
      return std::string(lost_line_table::shapes().at(std::get<0>(shape.param)).parameterName) +
             std::to_string(std::get<1>(shape.param)) + "EntriesASegment";
    });

INSTANTIATE_TEST_SUITE_P(
    Shapes, DamagedPairTableTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                       ::testing::Values(IndexLayout::readWhole, IndexLayout::rebuilt),
                       ::testing::ValuesIn(kLineDamages)),
    [](const ::testing::TestParamInfo<DamagedPairTableTest::ParamType>& shape) {
      const auto layout = std::get<1>(shape.param);
      return std::string(lost_line_table::shapes().at(std::get<0>(shape.param)).parameterName) +
             (layout == IndexLayout::readWhole ? "IndexReadWhole" : "IndexRebuilt") +
             nameOf(std::get<2>(shape.param)).parameter;
    });

}  // namespace damaged_pairs
}  // namespace
}  // namespace brivel::agent
