// What opening a history mends, what a second store over the same history may do, and what a
// disk that refuses writes leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/label_entry.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using history_testing::FileSizeLimit;
using history_testing::historyMetadata;
using history_testing::labelEntry;
using history_testing::readBytes;
using history_testing::writeBytes;

std::vector<std::string> idsInStore(SegmentedAgentHistoryStore& store) {
  std::vector<std::string> ids;
  for (const auto& entry : store.loadEntries()) ids.push_back(entry.id());
  return ids;
}

class SegmentedStoreRepairTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path root() const { return directory_.path() / "h"; }
  [[nodiscard]] std::unique_ptr<SegmentedAgentHistoryStore> open(int64_t maxEntries = 1000) const {
    return std::make_unique<SegmentedAgentHistoryStore>(root(), historyMetadata(), maxEntries);
  }
  /// A chain A <- B <- C <- D <- E, `maxEntries` lines per segment.
  void fillChain(int64_t maxEntries) const {
    const auto store = open(maxEntries);
    std::optional<std::string> parent;
    int64_t time = 1'000'000;
    for (const auto* id : {"A", "B", "C", "D", "E"}) {
      store->append(labelEntry(id, parent, time += 1'000'000));
      parent = id;
    }
  }
  [[nodiscard]] AgentHistoryIndex storedIndex() const {
    return history_testing::readStoredIndex(root());
  }
  [[nodiscard]] AgentHistoryManifest storedManifest() const {
    return platform::decode<AgentHistoryManifest>(
        history_coding::decodeDocument(readBytes(root() / "manifest.json")));
  }
  void storeIndex(const AgentHistoryIndex& index) const {
    history_testing::writeWholeIndex(root(), index);
  }

  history_testing::ScratchDirectory directory_;
};

// A power loss can keep the index while segment bytes it places are lost, torn or zeroed, and
// a writer that went on after it puts other lines where the index points.
TEST_F(SegmentedStoreRepairTest, IndexRecordsThatDoNotHoldUpAreRebuiltFromTheSegment) {
  fillChain(1000);
  const auto index = storedIndex();
  const auto segment = root() / storedManifest().segments.at(0).path;
  const auto intact = readBytes(segment);
  const auto& d = index.entries.at("D");
  const auto& e = index.entries.at("E");
  const auto indexBytes = history_testing::readIndexFiles(root());
  const auto manifestBytes = readBytes(root() / "manifest.json");
  const struct {
    const char* name;
    std::string segment;
    std::function<void(AgentHistoryIndex&)> damageIndex;
    std::vector<std::string> ids;
  } cases[] = {
      {"past the end", intact.substr(0, e.byteOffset), nullptr, {"A", "B", "C", "D"}},
      {"torn", intact.substr(0, e.byteOffset + e.byteLength / 2), nullptr, {"A", "B", "C", "D"}},
      {"zero-filled",
       intact.substr(0, e.byteOffset) + std::string(e.byteLength, '\0'),
       nullptr,
       {"A", "B", "C", "D"}},
      {"zeros before a whole line",
       intact.substr(0, d.byteOffset) + std::string(d.byteLength, '\0') +
           intact.substr(e.byteOffset),
       nullptr,
       {"A", "B", "C", "E"}},
      {"wrong lines",
       intact,
       [](AgentHistoryIndex& damaged) {
         std::swap(damaged.entries.at("D").byteOffset, damaged.entries.at("E").byteOffset);
         std::swap(damaged.entries.at("D").byteLength, damaged.entries.at("E").byteLength);
       },
       {"A", "B", "C", "D", "E"}},
      {"shifted",
       intact,
       [](AgentHistoryIndex& damaged) { damaged.entries.at("C").byteOffset += 1; },
       {"A", "B", "C", "D", "E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(segment, c.segment);
    writeBytes(root() / "manifest.json", manifestBytes);
    history_testing::writeIndexFiles(root(), indexBytes);
    if (c.damageIndex) {
      auto damaged = index;
      c.damageIndex(damaged);
      storeIndex(damaged);
    }
    {
      const auto store = open();
      EXPECT_EQ(idsInStore(*store), c.ids);
      for (const auto& id : c.ids) EXPECT_EQ(store->loadEntry(id)->id(), id);
      EXPECT_TRUE(store->loadEntries().back().id() == c.ids.back());
      EXPECT_EQ(store->skippedRepair(), std::nullopt);
    }
    // The mended documents are on disk, and the history takes new entries after them.
    const auto store = open();
    EXPECT_EQ(idsInStore(*store), c.ids);
    store->append(labelEntry("F", c.ids.back(), 9'000'000));
    auto withF = c.ids;
    withF.push_back("F");
    EXPECT_EQ(idsInStore(*open()), withF);
  }
}

// An index whose records disagree with their own keys, or about a segment's file or sequence,
// is damaged even where every closed segment looks intact: it is rebuilt from the segments
// rather than read from the wrong file or in the wrong order.
TEST_F(SegmentedStoreRepairTest, IndexThatContradictsItselfIsRebuiltFromTheSegments) {
  fillChain(2);  // [A B] [C D] [E]
  const auto index = storedIndex();
  const auto firstSegment = storedManifest().segments.at(0).path;
  const std::vector<std::string> chain = {"A", "B", "C", "D", "E"};
  const struct {
    const char* name;
    std::function<void(AgentHistoryIndex&)> damage;
  } cases[] = {
      {"record filed under another id",
       [](AgentHistoryIndex& damaged) { damaged.entries.at("C").id = "Z"; }},
      {"segment given another file",
       [&firstSegment](AgentHistoryIndex& damaged) {
         damaged.entries.at("C").segmentPath = firstSegment;
       }},
      {"segment given another sequence",
       [](AgentHistoryIndex& damaged) { damaged.entries.at("C").sequence += 7; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = index;
    c.damage(damaged);
    storeIndex(damaged);
    const auto store = open(2);
    EXPECT_EQ(idsInStore(*store), chain);
    for (const auto& id : chain) EXPECT_EQ(store->loadEntry(id)->id(), id);
    std::vector<std::string> branch;
    for (const auto& entry : store->loadBranch("E")) branch.push_back(entry.id());
    EXPECT_EQ(branch, chain);
    EXPECT_EQ(storedIndex(), index);
  }
}

// A record moved onto another entry's line, in a closed segment or across segments, must be
// caught on open like any other record that does not hold up; reading must not find the wrong
// line or lose the entry.
TEST_F(SegmentedStoreRepairTest, RecordMovedOntoAnotherEntrysLineIsRebuilt) {
  fillChain(2);  // [A B] [C D] [E]
  const auto index = storedIndex();
  const auto indexBytes = history_testing::readIndexFiles(root());
  const auto manifestBytes = readBytes(root() / "manifest.json");
  const struct {
    const char* moved;
    const char* onto;
  } cases[] = {{"B", "A"}, {"A", "B"}, {"C", "A"}, {"A", "D"}, {"E", "D"}, {"D", "E"}};
  const std::vector<std::string> all = {"A", "B", "C", "D", "E"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.moved) + " onto " + c.onto);
    auto damaged = index;
    const auto& target = index.entries.at(c.onto);
    auto& record = damaged.entries.at(c.moved);
    record.segmentId = target.segmentId;
    record.segmentPath = target.segmentPath;
    record.sequence = target.sequence;
    record.byteOffset = target.byteOffset;
    record.byteLength = target.byteLength;
    writeBytes(root() / "manifest.json", manifestBytes);
    storeIndex(damaged);
    {
      const auto store = open(2);
      EXPECT_EQ(idsInStore(*store), all);
      for (const auto& id : all) EXPECT_EQ(store->loadEntry(id)->id(), id);
      EXPECT_EQ(store->loadCurrentBranch().size(), all.size());
      EXPECT_EQ(store->skippedRepair(), std::nullopt);
    }
    EXPECT_EQ(storedIndex(), index) << "the mended index is on disk";
    history_testing::writeIndexFiles(root(), indexBytes);
  }
}

// A closed segment is read again only when its file no longer ends with its own footer or
// stops short of what the index places in it; both checks must still see a lost end, whichever
// closed segment lost it.
TEST_F(SegmentedStoreRepairTest, ClosedSegmentThatLostItsEndIsReadAgain) {
  fillChain(2);  // [A B] [C D] [E]
  const auto index = storedIndex();
  const auto manifest = storedManifest();
  const auto indexBytes = history_testing::readIndexFiles(root());
  const auto manifestBytes = readBytes(root() / "manifest.json");
  const auto lastLineOf = [](const std::string& bytes) {
    return bytes.substr(bytes.rfind('\n', bytes.size() - 2) + 1);
  };
  enum class Damage { cutInLastLine, lastLineZeroedUnderOtherFooter, indexedPastTheEnd };
  const struct {
    const char* name;
    std::size_t segment;
    const char* last;
    Damage damage;
  } cases[] = {
      {"first, cut", 0, "B", Damage::cutInLastLine},
      {"first, another's footer", 0, "B", Damage::lastLineZeroedUnderOtherFooter},
      {"first, indexed past the end", 0, "B", Damage::indexedPastTheEnd},
      {"second, cut", 1, "D", Damage::cutInLastLine},
      {"second, another's footer", 1, "D", Damage::lastLineZeroedUnderOtherFooter},
      {"second, indexed past the end", 1, "D", Damage::indexedPastTheEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto segment = root() / manifest.segments.at(c.segment).path;
    const auto intact = readBytes(segment);
    const auto& last = index.entries.at(c.last);
    const auto otherFooter =
        lastLineOf(readBytes(root() / manifest.segments.at(1 - c.segment).path));
    std::vector<std::string> kept = {"A", "B", "C", "D", "E"};
    switch (c.damage) {
      case Damage::cutInLastLine:
        writeBytes(segment, intact.substr(0, last.byteOffset + last.byteLength / 2));
        std::erase(kept, c.last);
        break;
      case Damage::lastLineZeroedUnderOtherFooter:
        writeBytes(segment, intact.substr(0, last.byteOffset) + std::string(last.byteLength, '\0') +
                                otherFooter);
        std::erase(kept, c.last);
        break;
      case Damage::indexedPastTheEnd: {
        // The file is whole, with its footer: only its length tells the index is wrong.
        auto damaged = index;
        damaged.entries.at(c.last).byteLength += intact.size();
        storeIndex(damaged);
        break;
      }
    }
    {
      const auto store = open(2);
      EXPECT_EQ(idsInStore(*store), kept);
      for (const auto& id : kept) EXPECT_EQ(store->loadEntry(id)->id(), id);
      EXPECT_EQ(store->skippedRepair(), std::nullopt);
    }
    writeBytes(segment, intact);
    writeBytes(root() / "manifest.json", manifestBytes);
    history_testing::writeIndexFiles(root(), indexBytes);
  }
}

// The index and the manifest are written when a segment closes, the tip moves back or the
// store goes; a process killed in between leaves them behind the segment lines. A copy of the
// directory taken while the writer lives is what such a kill leaves.
TEST_F(SegmentedStoreRepairTest, DocumentsLeftBehindByAKillAreCaughtUpOnOpen) {
  const auto copy = directory_.path() / "copy";
  const auto takeCopy = [&] {
    fs::remove_all(copy);
    fs::copy(root(), copy, fs::copy_options::recursive);
  };
  const auto appendChain = [](SegmentedAgentHistoryStore& store,
                              const std::vector<std::string>& ids) {
    std::optional<std::string> parent;
    for (const auto& id : ids) {
      store.append(labelEntry(id, parent));
      parent = id;
    }
  };
  // Enough for the index to have been written whole several times and to have additions.
  std::vector<std::string> manyIds;
  for (int number = 0; number < 24; ++number) {
    manyIds.push_back("E" + std::to_string(number));
  }
  const struct {
    const char* name;
    std::function<void(SegmentedAgentHistoryStore&)> run;
    std::vector<std::string> ids;
    std::string leaf;
  } cases[] = {
      {"appends in the open segment",
       [&](auto& store) {
         appendChain(store, {"A", "B"});
       },
       {"A", "B"},
       "B"},
      {"appends after segments closed",
       [&](auto& store) {
         appendChain(store, {"A", "B", "C", "D", "E"});
       },
       {"A", "B", "C", "D", "E"},
       "E"},
      {"appends after more closed segments than one index write spans",
       [&](auto& store) { appendChain(store, manyIds); }, manyIds, manyIds.back()},
      {"tip moved back, then appends",
       [&](auto& store) {
         appendChain(store, {"A", "B", "C"});
         store.setCurrentLeaf("A");
         store.append(labelEntry("D", "A"));
       },
       {"A", "B", "C", "D"},
       "D"},
      {"tip moved back last",
       [&](auto& store) {
         appendChain(store, {"A", "B", "C"});
         store.setCurrentLeaf("B");
       },
       {"A", "B", "C"},
       "B"},
      {"killed between the index and the manifest of a closing segment",
       [&](auto& store) {
         appendChain(store, {"A", "B"});
         const auto manifestBefore = readBytes(root() / "manifest.json");
         store.append(labelEntry("C", "B"));
         takeCopy();
         // The manifest still knows only the first segment, which the next never was.
         writeBytes(copy / "manifest.json", manifestBefore);
         fs::remove(copy / store.loadManifest().segments.back().path);
       },
       {"A", "B"},
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      auto store = open(2);
      c.run(*store);
      // A case that stages its kill has taken its copy already.
      if (!fs::exists(copy)) takeCopy();
    }
    {
      SegmentedAgentHistoryStore store(copy, historyMetadata(), 2);
      EXPECT_EQ(idsInStore(store), c.ids);
      EXPECT_EQ(store.currentLeaf(), c.leaf);
      EXPECT_EQ(store.skippedRepair(), std::nullopt);
    }
    // The open wrote what it caught up on, so the next one finds the documents whole.
    EXPECT_EQ(history_testing::readStoredIndex(copy).entries.size(), c.ids.size());
    EXPECT_EQ(platform::decode<AgentHistoryManifest>(
                  history_coding::decodeDocument(readBytes(copy / "manifest.json")))
                  .currentLeaf,
              c.leaf);
    fs::remove_all(copy);
  }
}

// A history whose index and manifest were rewritten at every append, as stores did before
// they deferred those writes, opens and takes appends as any other.
TEST_F(SegmentedStoreRepairTest, HistoryWrittenAtEveryAppendStillOpens) {
  fs::copy(fs::path(fixturesDirectory()) / "agent" / "store" / "history_of_five", root(),
           fs::copy_options::recursive);
  {
    const auto store = open(2);
    EXPECT_EQ(idsInStore(*store), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(store->currentLeaf(), "D");
    EXPECT_EQ(store->loadCurrentBranch().size(), 4U);
    EXPECT_EQ(store->skippedRepair(), std::nullopt);
    store->append(labelEntry("F", "D"));
    store->append(labelEntry("G", "F"));
  }
  const auto store = open(2);
  EXPECT_EQ(idsInStore(*store), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
  EXPECT_EQ(store->currentLeaf(), "G");
  EXPECT_EQ(storedIndex().entries.size(), 7U);
}

TEST_F(SegmentedStoreRepairTest, LostManifestIsRebuiltFromTheSegmentFiles) {
  fillChain(2);
  const auto original = storedManifest();
  const auto indexFiles = history_testing::readIndexFiles(root());
  const auto index = storedIndex();
  const struct {
    const char* name;
    std::optional<std::string> manifest;
  } cases[] = {{"empty", ""}, {"garbled", "{\"segments\":[{"}, {"missing", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.manifest) {
      writeBytes(root() / "manifest.json", *c.manifest);
    } else {
      fs::remove(root() / "manifest.json");
    }
    history_testing::writeIndexFiles(root(), indexFiles);
    const auto store = open(2);
    EXPECT_EQ(idsInStore(*store), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    const auto rebuilt = store->loadManifest();
    EXPECT_EQ(rebuilt.segments, original.segments);
    EXPECT_EQ(rebuilt.historyId, original.historyId);
    EXPECT_EQ(rebuilt.currentSegmentId, original.currentSegmentId);
    EXPECT_EQ(rebuilt.currentLeaf, "E");
    EXPECT_EQ(storedManifest(), rebuilt);
    EXPECT_EQ(storedIndex(), index);
  }
}

// A line overwritten in place after the store opened, with bytes of the same length, is found
// only when its entry is read: the read names the entry the damage took, and the other entries
// still read. A branch goes on past it.
TEST_F(SegmentedStoreRepairTest, LineOverwrittenSinceTheOpenFailsOnlyItsOwnReads) {
  const struct {
    const char* name;
    bool isAnotherEntrysLine;
  } cases[] = {{"junk", false}, {"another entry's line", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fillChain(1000);
    const auto store = open();
    const auto index = storedIndex();
    const auto& damaged = index.entries.at("C");
    const auto& other = index.entries.at("B");
    ASSERT_EQ(damaged.byteLength, other.byteLength);
    const auto segment = root() / damaged.segmentPath;
    auto bytes = readBytes(segment);
    const auto length = static_cast<std::size_t>(damaged.byteLength);
    bytes.replace(static_cast<std::size_t>(damaged.byteOffset), length,
                  c.isAnotherEntrysLine
                      ? bytes.substr(static_cast<std::size_t>(other.byteOffset), length)
                      : std::string(length - 1, 'x') + "\n");
    writeBytes(segment, bytes);

    const auto corrupt = AgentHistoryStoreError::corruptSegmentLine("C");
    EXPECT_STREQ(corrupt.what(),
                 "The session history is damaged: the stored line of the entry C cannot be found.");
    for (const auto& read :
         std::vector<std::function<void()>>{[&] { (void)store->loadEntry("C"); },
                                            [&] {
                                              (void)store->loadEntriesWithIds({"C", "D"});
                                            }}) {
      try {
        read();
        ADD_FAILURE() << "expected corruptSegmentLine";
      } catch (const AgentHistoryStoreError& error) {
        EXPECT_EQ(error, corrupt);
      }
    }
    EXPECT_EQ(store->loadEntry("D")->id(), "D");
    EXPECT_EQ(store->loadBranch("B").size(), 2u);
    std::vector<std::string> branch;
    for (const auto& entry : store->loadCurrentBranch()) branch.push_back(entry.id());
    EXPECT_EQ(branch, (std::vector<std::string>{"A", "B", "D", "E"}));
  }
}

// A crash after a new segment is written but before the manifest names it, or a power loss
// that takes the manifest's write and keeps the segment's, leaves a segment file the manifest
// does not list: opening takes it in, so none of its entries is lost.
TEST_F(SegmentedStoreRepairTest, SegmentTheManifestDoesNotListIsTakenIn) {
  enum class Unlisted { withEntries, headerOnly, notNamedByItsHeader };
  const struct {
    const char* name;
    Unlisted unlisted;
    std::vector<std::string> ids;
    std::string leaf;
  } cases[] = {
      {"with entries", Unlisted::withEntries, {"A", "B", "C", "D", "E"}, "E"},
      {"only its header", Unlisted::headerOnly, {"A", "B", "C", "D"}, "D"},
      // Another file of the store's form is no segment of it, and causes no rebuild, which
      // would move the tip to the newest entry.
      {"not named by its header", Unlisted::notNamedByItsHeader, {"A", "B", "C", "D"}, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      const auto store = open(2);
      std::optional<std::string> parent;
      for (const auto* id : {"A", "B", "C", "D"}) {
        store->append(labelEntry(id, parent));
        parent = id;
      }
      if (c.unlisted == Unlisted::notNamedByItsHeader) store->setCurrentLeaf("B");
    }
    // [A B] [C D], and the documents as they stand before a third segment is opened.
    const auto manifestBytes = readBytes(root() / "manifest.json");
    const auto indexFiles = history_testing::readIndexFiles(root());
    const auto listed = storedManifest().segments;
    ASSERT_EQ(listed.size(), 2u);
    if (c.unlisted == Unlisted::notNamedByItsHeader) {
      fs::copy_file(root() / listed[0].path,
                    root() / SegmentedAgentHistoryStore::segmentFilename(
                                 7, AgentHistorySegmentID{"0f0f0f0f-0000-4000-8000-000000000000"}));
    } else {
      open(2)->append(labelEntry("E", "D"));
      const auto third = storedManifest().segments.at(2).path;
      if (c.unlisted == Unlisted::headerOnly) {
        const auto bytes = readBytes(root() / third);
        writeBytes(root() / third, bytes.substr(0, bytes.find('\n') + 1));
      }
      writeBytes(root() / "manifest.json", manifestBytes);
      history_testing::writeIndexFiles(root(), indexFiles);
    }

    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      const auto store = open(2);
      EXPECT_EQ(idsInStore(*store), c.ids);
      EXPECT_EQ(store->currentLeaf(), c.leaf);
      EXPECT_EQ(store->loadCurrentBranch().back().id(), c.leaf);
      EXPECT_EQ(storedManifest().segments.size(),
                c.unlisted == Unlisted::notNamedByItsHeader ? 2u : 3u);
      EXPECT_EQ(store->skippedRepair(), std::nullopt);
    }
    // The next entry goes to the newest segment, under the tip.
    const auto store = open(2);
    store->append(labelEntry("F", c.leaf));
    EXPECT_EQ(store->loadCurrentBranch().back().id(), "F");
    EXPECT_EQ(idsInStore(*open(2)).back(), "F");
  }
}

// A manifest whose cursor is wrong (no current segment beside listed ones, or a closed one as
// current) would have the next append open a second segment 0 or write after a closed
// segment's footer, and a later rebuild would lose the newest entries from the branch.
TEST_F(SegmentedStoreRepairTest, ManifestWhoseCurrentSegmentIsWrongIsRebuiltBeforeAnAppend) {
  const struct {
    const char* name;
    bool namesFirst;
  } cases[] = {{"no current segment", false}, {"the first, closed segment", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fillChain(2);
    auto manifest = storedManifest();
    manifest.currentSegmentId =
        c.namesFirst ? std::optional(manifest.segments.front().id) : std::nullopt;
    writeBytes(root() / "manifest.json",
               history_coding::encodeDocument(platform::encode(manifest)));
    {
      const auto store = open(2);
      EXPECT_EQ(store->currentLeaf(), "E");
      store->append(labelEntry("F", store->currentLeaf(), 9'000'000));
    }
    // Reopened as stored, then rebuilt from the segments alone, as an open that finds the
    // manifest lost does.
    for (const bool isManifestLost : {false, true}) {
      if (isManifestLost) fs::remove(root() / "manifest.json");
      const auto store = open(2);
      std::vector<std::string> branch;
      for (const auto& entry : store->loadCurrentBranch()) branch.push_back(entry.id());
      EXPECT_EQ(branch, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
      std::vector<int64_t> sequences;
      for (const auto& segment : store->loadManifest().segments) {
        sequences.push_back(segment.sequence);
      }
      EXPECT_EQ(sequences, (std::vector<int64_t>{0, 1, 2}));
    }
  }
}

// A newest segment can be left without entries (an append that failed after opening it): the
// rebuilt tip is the entry its header was opened under, so the next append continues the branch.
TEST_F(SegmentedStoreRepairTest, RebuiltManifestOverAnEmptyNewestSegmentKeepsTheTip) {
  fillChain(2);
  const auto newest = storedManifest().segments.back();
  const AgentHistorySegmentHeader header{
      .id = AgentHistorySegmentID{"00000000-0000-4000-8000-000000000003"},
      .historyId = storedManifest().historyId,
      .sessionId = storedManifest().sessionId,
      .sequence = newest.sequence + 1,
      .previousSegmentId = newest.id,
      .createdAt = 9'000'000,
      .baseParentId = "E",
  };
  writeBytes(root() / SegmentedAgentHistoryStore::segmentFilename(header.sequence, header.id),
             encodeSegmentLine({.value = header}));
  fs::remove(root() / "manifest.json");
  {
    const auto store = open(2);
    EXPECT_EQ(store->currentLeaf(), "E");
    store->append(labelEntry("F", store->currentLeaf(), 10'000'000));
  }
  const auto store = open(2);
  std::vector<std::string> branch;
  for (const auto& entry : store->loadCurrentBranch()) branch.push_back(entry.id());
  EXPECT_EQ(branch, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

// Another program that rewrites a segment may write a lone UTF-16 surrogate as "\ud800", which
// the parser refuses. Skipping the line would cut the branch at that entry and hide the whole
// session; the entry is read with U+FFFD in its place instead, and named as damaged.
TEST_F(SegmentedStoreRepairTest, LineWithALoneSurrogateEscapeIsReadAndReported) {
  const struct {
    const char* name;
    int64_t maxEntries;
    bool isIndexLost;
  } cases[] = {{"open segment", 1000, false}, {"closed segment, no index", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      const auto store = open(c.maxEntries);
      std::optional<std::string> parent;
      for (const auto* id : {"A", "B", "C", "D", "E"}) {
        store->append(labelEntry(id, parent, 1'000'000, std::string(id) + "-label"));
        parent = id;
      }
    }
    const auto segments = storedManifest().segments;
    const auto damaged = std::find_if(segments.begin(), segments.end(), [&](const auto& segment) {
      return readBytes(root() / segment.path).find("\"C-label\"") != std::string::npos;
    });
    ASSERT_NE(damaged, segments.end());
    auto bytes = readBytes(root() / damaged->path);
    // A lone high and a lone low half; a pair, and a backslash before a "u", are no damage.
    bytes.replace(bytes.find("\"C-label\""), 9, "\"\\\\ud800\\ud83d\\ude00C\\ud800-\\udc00label\"");
    writeBytes(root() / damaged->path, bytes);
    if (c.isIndexLost) history_testing::writeIndexFiles(root(), {});

    const auto store = open(c.maxEntries);
    const auto branch = store->loadCurrentBranch();
    ASSERT_EQ(branch.size(), 5u);
    EXPECT_EQ(branch[2].getIf<LabelEntry>()->label,
              "\\ud800\xF0\x9F\x98\x80"
              "C\xEF\xBF\xBD-\xEF\xBF\xBDlabel");
    EXPECT_EQ(branch[4].getIf<LabelEntry>()->label, "E-label");
    EXPECT_EQ(store->damagedEntries(), std::vector<std::string>{"C"});
    EXPECT_EQ(readBytes(root() / damaged->path), bytes);
  }
}

// A damaged line loses only its own entry: the entries stored after it hang under the nearest
// entry still held, in the model's context and in the store's own walk, on every open.
TEST_F(SegmentedStoreRepairTest, ADamagedLineLosesOnlyItsOwnEntry) {
  enum class Damage { cutShort, junk, zeroed, notUtf8 };
  const struct {
    const char* name;
    int64_t maxEntries;
    const char* damaged;
    Damage damage;
    std::vector<std::string> kept;
  } cases[] = {
      {"cut short", 1000, "C", Damage::cutShort, {"A", "B", "D", "E"}},
      {"junk", 1000, "C", Damage::junk, {"A", "B", "D", "E"}},
      {"zeroed", 1000, "C", Damage::zeroed, {"A", "B", "D", "E"}},
      {"bytes that are no UTF-8", 1000, "C", Damage::notUtf8, {"A", "B", "C", "D", "E"}},
      {"cut short, first of its segment", 2, "C", Damage::cutShort, {"A", "B", "D", "E"}},
      {"junk, first of its segment", 2, "C", Damage::junk, {"A", "B", "D", "E"}},
      {"junk, last of a closed segment", 2, "D", Damage::junk, {"A", "B", "C", "E"}},
      {"junk, the root", 2, "A", Damage::junk, {"B", "C", "D", "E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      const auto store = open(c.maxEntries);
      std::optional<std::string> parent;
      for (const auto* id : {"A", "B", "C", "D", "E"}) {
        const auto text = std::string(id) + "-text";
        store->append(SessionEntry::message(MessageEntry{
            id, parent, 1'000'000, AgentMessage::user(UserMessage{{ContentBlock::text(text)}})}));
        parent = id;
      }
    }
    const auto index = storedIndex();
    const auto& record = index.entries.at(c.damaged);
    const auto segment = root() / record.segmentPath;
    auto bytes = readBytes(segment);
    const auto start = static_cast<std::size_t>(record.byteOffset);
    const auto length = static_cast<std::size_t>(record.byteLength);
    switch (c.damage) {
      case Damage::cutShort:
        bytes.erase(start + 20, length - 21);
        break;
      case Damage::junk:
        bytes.replace(start, length, "junk\n");
        break;
      case Damage::zeroed:
        bytes.replace(start, length, std::string(length, '\0'));
        break;
      case Damage::notUtf8:
        bytes.replace(bytes.find("C-text", start), 6, "C\xFF\xFE-text");
        break;
    }
    writeBytes(segment, bytes);

    std::vector<std::string> texts;
    for (const auto& id : c.kept)
      texts.push_back(id == "C" && c.damage == Damage::notUtf8 ? "C\xEF\xBF\xBD\xEF\xBF\xBD-text"
                                                               : id + "-text");
    const auto idsOf = [](const std::vector<SessionEntry>& entries) {
      std::vector<std::string> ids;
      for (const auto& entry : entries) ids.push_back(entry.id());
      return ids;
    };
    // The second open finds the repairs of the first written.
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      const auto store = std::shared_ptr<SegmentedAgentHistoryStore>(open(c.maxEntries));
      EXPECT_EQ(idsOf(store->loadCurrentBranch()), c.kept);
      SessionManager manager(store, historyMetadata());
      EXPECT_EQ(idsOf(manager.getBranch(std::nullopt)), c.kept);
      std::vector<std::string> context;
      for (const auto& message : manager.buildContext().messages) {
        context.push_back(asPlainText(message.getIf<UserMessage>()->content).value_or(""));
      }
      EXPECT_EQ(context, texts);
    }
    // Appends go on under the tip.
    const auto store = std::shared_ptr<SegmentedAgentHistoryStore>(open(c.maxEntries));
    SessionManager manager(store, historyMetadata());
    const auto added = manager.appendMessage(AgentMessage::user(UserMessage{}));
    auto extended = c.kept;
    extended.push_back(added);
    EXPECT_EQ(idsOf(manager.getBranch(std::nullopt)), extended);
    EXPECT_EQ(idsOf(store->loadCurrentBranch()), extended);
  }
}

// Damage that keeps a file's shape (a line changed in place, in a segment the open trusts) or
// takes a whole file: the session still opens, and loses only what the damage took.
TEST_F(SegmentedStoreRepairTest, DamageAnOpenCannotSeeLosesOnlyWhatItTook) {
  const auto replaceIn = [](const fs::path& file, std::string_view from, std::string_view to) {
    auto bytes = readBytes(file);
    const auto found = bytes.find(from);
    ASSERT_NE(found, std::string::npos) << from;
    bytes.replace(found, from.size(), to);
    writeBytes(file, bytes);
  };
  // The file of the segment that holds `id`.
  const auto segmentOf = [this](const std::string& id) {
    return root() / storedIndex().entries.at(id).segmentPath;
  };
  // A segment of another session's history, written after this one's, under its own name.
  const auto copyForeignSegment = [this] {
    const auto other = directory_.path() / "other";
    fs::remove_all(other);
    auto metadata = historyMetadata();
    metadata.id = "1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b";
    const auto store = std::make_unique<SegmentedAgentHistoryStore>(other, metadata);
    store->append(SessionEntry::message(MessageEntry{
        "X", std::nullopt, 9'000'000, AgentMessage::user(UserMessage{{ContentBlock::text("X")}})}));
    const auto name = store->loadManifest().segments.at(0).path;
    fs::copy_file(other / name, root() / name);
  };
  const struct {
    const char* name;
    int64_t maxEntries;
    std::function<void()> damage;
    std::vector<std::string> kept;
  } cases[] = {
      {"a control byte flipped into a text",
       1000,
       [&] { replaceIn(segmentOf("C"), "C-text", "C-te\x02t"); },
       {"A", "B", "D", "E"}},
      {"bytes that are no UTF-8 in the role",
       1000,
       [&] {
         const auto file = segmentOf("C");
         auto bytes = readBytes(file);
         const auto role = bytes.find("\"role\":\"user\"", bytes.rfind('\n', bytes.find("C-text")));
         bytes.replace(role, 13, "\"role\":\"us\xFFr\"");
         writeBytes(file, bytes);
       },
       {"A", "B", "D", "E"}},
      {"a line of a closed segment overwritten at its length",
       2,
       [&] {
         const auto record = storedIndex().entries.at("C");
         auto bytes = readBytes(root() / record.segmentPath);
         bytes.replace(static_cast<std::size_t>(record.byteOffset),
                       static_cast<std::size_t>(record.byteLength) - 1,
                       std::string(static_cast<std::size_t>(record.byteLength) - 1, 'X'));
         writeBytes(root() / record.segmentPath, bytes);
       },
       {"A", "B", "D", "E"}},
      {"the root overwritten in place in a closed segment",
       2,
       [&] { replaceIn(segmentOf("A"), "A-text", "A-te\x02t"); },
       {"B", "C", "D", "E"}},
      {"a closed segment's file removed", 2, [&] { fs::remove(segmentOf("C")); }, {"A", "B", "E"}},
      {"the first segment's file removed", 2, [&] { fs::remove(segmentOf("A")); }, {"C", "D", "E"}},
      {"the newest segment's file removed",
       2,
       [&] { fs::remove(segmentOf("E")); },
       {"A", "B", "C", "D"}},
      {"the manifest names a newest segment that has no file",
       1000,
       [&] {
         auto manifest = storedManifest();
         auto missing = manifest.segments.back();
         missing.previousSegmentId = missing.id;
         missing.id = AgentHistorySegmentID{"0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e"};
         missing.sequence += 1;
         missing.path = SegmentedAgentHistoryStore::segmentFilename(missing.sequence, missing.id);
         missing.entryCount = 0;
         missing.firstEntryId.reset();
         missing.lastEntryId.reset();
         manifest.segments.push_back(missing);
         manifest.currentSegmentId = missing.id;
         writeBytes(root() / "manifest.json",
                    history_coding::encodeDocument(platform::encode(manifest)));
       },
       {"A", "B", "C", "D", "E"}},
      {"another session's segment beside a damaged manifest",
       1000,
       [&] {
         copyForeignSegment();
         writeBytes(root() / "manifest.json", "{\"historyId\":");
       },
       {"A", "B", "C", "D", "E"}},
      {"another session's segment beside an intact manifest",
       1000,
       [&] { copyForeignSegment(); },
       {"A", "B", "C", "D", "E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      const auto store = open(c.maxEntries);
      std::optional<std::string> parent;
      for (const auto* id : {"A", "B", "C", "D", "E"}) {
        const auto text = std::string(id) + "-text";
        store->append(SessionEntry::message(MessageEntry{
            id, parent, 1'000'000, AgentMessage::user(UserMessage{{ContentBlock::text(text)}})}));
        parent = id;
      }
    }
    c.damage();

    const auto idsOf = [](const std::vector<SessionEntry>& entries) {
      std::vector<std::string> ids;
      for (const auto& entry : entries) ids.push_back(entry.id());
      return ids;
    };
    std::vector<std::string> texts;
    for (const auto& id : c.kept) texts.push_back(id + "-text");
    auto kept = c.kept;
    // Each open finds the history as the one before left it, with what it appended.
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      const auto store = std::shared_ptr<SegmentedAgentHistoryStore>(open(c.maxEntries));
      EXPECT_EQ(idsOf(store->loadCurrentBranch()), kept);
      SessionManager manager(store, historyMetadata());
      const auto all = idsOf(manager.getEntries());
      EXPECT_EQ(std::count(all.begin(), all.end(), "X"), 0) << "another session's entry";
      EXPECT_EQ(idsOf(manager.getBranch(std::nullopt)), kept);
      std::vector<std::string> context;
      for (const auto& message : manager.buildContext().messages) {
        context.push_back(asPlainText(message.getIf<UserMessage>()->content).value_or(""));
      }
      EXPECT_EQ(context, texts);
      const auto text = "after " + std::to_string(opening);
      kept.push_back(
          manager.appendMessage(AgentMessage::user(UserMessage{{ContentBlock::text(text)}})));
      texts.push_back(text);
      EXPECT_EQ(idsOf(manager.getBranch(std::nullopt)), kept);
    }
  }
}

// A fork reads a session while its manager appends: the reading store must neither cut the
// writer's line short nor write segments and documents of its own.
TEST_F(SegmentedStoreRepairTest, SecondStoreReadsButLeavesWritingToTheFirst) {
  auto writer = open(2);
  writer->append(labelEntry("A", std::nullopt));
  writer->append(labelEntry("B", "A"));
  writer->append(labelEntry("C", "B"));
  const auto segment = root() / writer->loadManifest().segments.back().path;
  // The writer's next line, half written when the reader opens.
  const auto complete = readBytes(segment);
  const auto underWay = complete + "{\"entry\":{\"id\":\"D\"";
  writeBytes(segment, underWay);
  // And a line of index additions half written too.
  const auto additions = history_testing::indexAdditionsFile(root());
  ASSERT_FALSE(fs::exists(additions));
  writeBytes(additions, "{\"byteLength\":");
  const auto manifestBytes = readBytes(root() / "manifest.json");
  const auto indexBytes = history_testing::readIndexFiles(root());

  const auto reader = open(2);
  EXPECT_EQ(idsInStore(*reader), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(readBytes(segment), underWay);
  EXPECT_EQ(readBytes(root() / "manifest.json"), manifestBytes);
  EXPECT_EQ(history_testing::readIndexFiles(root()), indexBytes);
  EXPECT_NE(reader->skippedRepair(), std::nullopt);
  const auto refused = AgentHistoryStoreError::openElsewhere(root().string());
  EXPECT_STREQ(refused.what(), ("The session history at " + root().string() +
                                " is open in another Brivel window or process; it can be"
                                " read here but not changed.")
                                   .c_str());
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { reader->append(labelEntry("X", "C")); }, [&] { reader->setCurrentLeaf("A"); }}) {
    try {
      change();
      ADD_FAILURE() << "expected openElsewhere";
    } catch (const AgentHistoryStoreError& error) {
      EXPECT_EQ(error, refused);
    }
  }
  EXPECT_EQ(readBytes(segment), underWay);

  writeBytes(segment, complete);
  fs::remove(additions);
  writer->append(labelEntry("D", "C"));
  writer->append(labelEntry("E", "D"));
  // Once the writer has gone, the other store takes over and sees what it wrote.
  writer.reset();
  reader->append(labelEntry("F", "E"));
  EXPECT_EQ(idsInStore(*open(2)), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(SegmentedStoreRepairTest, FailedAppendOnAFullDiskDoesNotLand) {
  fillChain(2);  // [A B] [C D] [E]
  const auto store = open(2);
  struct Sizes {
    std::size_t segment = 0;
    std::size_t index = 0;
    std::size_t additions = 0;
    std::size_t manifest = 0;
  };
  // Which write of the append the full disk refuses, from the sizes of the files before it.
  using Limit = std::function<std::size_t(const Sizes&)>;
  const auto expectRefused = [&](const std::string& id, const std::string& parent,
                                 const Limit& limit) {
    const auto segments = store->loadManifest().segments;
    const auto segment = root() / segments.back().path;
    const auto segmentBefore = readBytes(segment);
    const auto indexFilesBefore = history_testing::readIndexFiles(root());
    const auto indexBefore = storedIndex();
    const auto manifestBefore = readBytes(root() / "manifest.json");
    {
      const FileSizeLimit full(
          static_cast<rlim_t>(limit({.segment = segmentBefore.size(),
                                     .index = indexFilesBefore.document.value_or("").size(),
                                     .additions = indexFilesBefore.additions.value_or("").size(),
                                     .manifest = manifestBefore.size()})));
      EXPECT_THROW(store->append(labelEntry(id, parent, 9'000'000)), fs::filesystem_error);
    }
    EXPECT_EQ(readBytes(segment), segmentBefore);
    // A close puts the full segment's records in the index before it goes on; they may stay
    // when a later write fails, as they place lines that are there.
    const auto indexAfter = storedIndex();
    EXPECT_FALSE(indexAfter.entries.contains(id));
    for (const auto& [storedId, record] : indexBefore.entries) {
      EXPECT_EQ(indexAfter.entries.at(storedId), record);
    }
    EXPECT_EQ(readBytes(root() / "manifest.json"), manifestBefore);
    EXPECT_EQ(store->loadManifest().segments, segments);
    EXPECT_EQ(store->loadEntry(id), std::nullopt);
    EXPECT_EQ(store->currentLeaf(), parent);
  };
  std::vector<std::string> ids{"A", "B", "C", "D", "E"};
  const auto appendUpTo = [&](const std::string& last) {
    while (ids.back() != last) {
      const auto parent = ids.back();
      ids.push_back("H" + std::to_string(ids.size() - 7));
      store->append(labelEntry(ids.back(), parent, 9'000'000));
    }
  };
  {
    SCOPED_TRACE("the line itself does not fit");
    expectRefused("F", "E", [](const Sizes& sizes) { return sizes.segment + 10; });
  }
  store->append(labelEntry("F", "E", 9'000'000));
  {
    // Closing [E F]: the additions would outgrow the index, which is written whole.
    SCOPED_TRACE("the whole index written at a close does not fit");
    ASSERT_GT(history_testing::readIndexFiles(root()).additions.value_or("").size(), 0U);
    expectRefused("G", "F", [](const Sizes& sizes) { return sizes.index; });
  }
  store->append(labelEntry("G", "F", 9'000'000));
  ids.insert(ids.end(), {"F", "G"});
  appendUpTo("H10");
  {
    // Closing [H9 H10] adds its records to the index's additions, ends the segment and lists
    // the next in the manifest, which does not fit.
    SCOPED_TRACE("the manifest of a closing segment does not fit");
    expectRefused("H11", "H10", [](const Sizes& sizes) {
      return std::max({sizes.segment + 400, sizes.manifest, sizes.additions + 1000});
    });
  }
  appendUpTo("H12");
  {
    // Closing [H11 H12] adds to the additions the last close left.
    SCOPED_TRACE("the index additions written at a close do not fit");
    ASSERT_GT(history_testing::readIndexFiles(root()).additions.value_or("").size(), 0U);
    expectRefused("H13", "H12", [](const Sizes& sizes) { return sizes.additions; });
  }
  appendUpTo("H13");
  EXPECT_EQ(idsInStore(*open(2)), ids);
}

// A disk that takes no writes (full here; a read-only one refuses the same writes) still
// opens and reads a history that needs mending, and leaves the mending for later.
TEST_F(SegmentedStoreRepairTest, OpensAndReadsWhenRepairsCannotBeWritten) {
  fillChain(2);
  const auto index = storedIndex();
  history_testing::writeIndexFiles(root(), {});
  writeBytes(root() / "manifest.json", "");
  {
    const FileSizeLimit full(0);
    const auto store = open(2);
    EXPECT_EQ(idsInStore(*store), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(store->loadCurrentBranch().size(), 5U);
    ASSERT_NE(store->skippedRepair(), std::nullopt);
    EXPECT_NE(store->skippedRepair()->find("File too large"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(root() / "index.json"));
  EXPECT_EQ(readBytes(root() / "manifest.json"), "");
  const auto store = open(2);
  EXPECT_EQ(store->skippedRepair(), std::nullopt);
  EXPECT_EQ(storedIndex(), index);
}

}  // namespace
}  // namespace brivel::agent
