#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/agent_history_segment_line.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using history_testing::historyMetadata;
using history_testing::labelEntry;
using history_testing::readBytes;
using history_testing::storeFixture;
using history_testing::writeBytes;
using StoreErrorKind = AgentHistoryStoreError::Kind;

std::vector<std::string> storedIds(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

AgentHistoryIndex readIndex(const fs::path& root) { return history_testing::readStoredIndex(root); }

void writeIndex(const fs::path& root, const AgentHistoryIndex& index) {
  history_testing::writeWholeIndex(root, index);
}

template <class Operation>
void expectSegmentedStoreError(Operation operation, StoreErrorKind kind,
                               const std::string& payload) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const AgentHistoryStoreError& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.payload(), payload);
  }
}

class SegmentedAgentHistoryStoreTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path root() const { return directory_.path() / "h"; }
  [[nodiscard]] std::unique_ptr<SegmentedAgentHistoryStore> open(int64_t maxEntries = 1000) const {
    return std::make_unique<SegmentedAgentHistoryStore>(root(), historyMetadata(), maxEntries);
  }
  [[nodiscard]] fs::path segmentPath(std::size_t position) const {
    const auto manifest = open()->loadManifest();
    return root() / manifest.segments.at(position).path;
  }
  /// Five entries over three segments of two, the tip moved back to C.
  void fillFive() const {
    const auto store = open(2);
    store->append(labelEntry("A", std::nullopt, 1'000'000));
    store->append(labelEntry("B", "A", 2'000'000, "a/b"));
    store->append(labelEntry("C", "B", 3'000'000));
    store->append(labelEntry("D", "C", 4'000'000));
    store->append(labelEntry("E", "B", 5'000'000));
    store->setCurrentLeaf("C");
  }

  history_testing::ScratchDirectory directory_;
};

TEST_F(SegmentedAgentHistoryStoreTest, NewHistoryWritesItsDocuments) {
  auto metadata = historyMetadata();
  metadata.parentSessionId = "p1";
  metadata.originEventId = "e1";
  const SegmentedAgentHistoryStore store(root(), metadata);
  EXPECT_EQ(readBytes(root() / "manifest.json"), storeFixture("new_manifest.json"));
  EXPECT_EQ(readBytes(root() / "index.json"), storeFixture("empty_index.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 2);
  EXPECT_EQ(store.root(), root());
}

TEST_F(SegmentedAgentHistoryStoreTest, FirstAppendLaysOutSegmentZero) {
  auto store = open();
  store->append(labelEntry("A", std::nullopt, 1'000'000, "path/to"));
  const auto manifest = store->loadManifest();
  // The documents follow the segment when the store closes.
  store.reset();
  ASSERT_EQ(manifest.segments.size(), 1U);
  const auto& segment = manifest.segments[0];
  EXPECT_EQ(segment.sequence, 0);
  EXPECT_EQ(segment.previousSegmentId, std::nullopt);
  EXPECT_EQ(segment.path, "000000-" + segment.id.rawValue + ".jsonl");
  EXPECT_EQ(manifest.currentSegmentId, segment.id);
  EXPECT_EQ(manifest.currentLeaf, "A");
  EXPECT_EQ(segment.entryCount, 1);
  EXPECT_EQ(segment.firstEntryId, "A");

  const auto lines = linesOf(readBytes(root() / segment.path));
  ASSERT_EQ(lines.size(), 2U);
  const auto header = std::get<AgentHistorySegmentHeader>(decodeSegmentLine(lines[0]).value);
  EXPECT_EQ(header.sequence, 0);
  EXPECT_EQ(lines[0].find("previousSegmentId"), std::string::npos);
  EXPECT_EQ(lines[0].find("baseParentId"), std::string::npos);
  EXPECT_NE(lines[1].find("path\\/to"), std::string::npos);

  const auto record = readIndex(root()).entries.at("A");
  EXPECT_EQ(record.byteOffset, lines[0].size() + 1);
  EXPECT_EQ(record.byteLength, lines[1].size() + 1);
  EXPECT_EQ(record.kind, "label");
  EXPECT_EQ(record.segmentPath, segment.path);
  EXPECT_EQ(readBytes(root() / "manifest.json"),
            history_coding::encodeDocument(platform::encode(manifest)));
}

TEST_F(SegmentedAgentHistoryStoreTest, FullSegmentRollsOver) {
  auto store = open(2);
  store->append(labelEntry("A", std::nullopt));
  store->append(labelEntry("B", "A"));
  store->append(labelEntry("C", "B"));
  const auto manifest = store->loadManifest();
  ASSERT_EQ(manifest.segments.size(), 2U);
  const auto& first = manifest.segments[0];
  const auto& second = manifest.segments[1];
  EXPECT_TRUE(first.closedAt.has_value());
  EXPECT_EQ(second.closedAt, std::nullopt);
  EXPECT_EQ(second.sequence, 1);
  EXPECT_EQ(second.previousSegmentId, first.id);

  const auto firstLines = linesOf(readBytes(root() / first.path));
  ASSERT_EQ(firstLines.size(), 4U);
  const auto footer = std::get<AgentHistorySegmentFooter>(decodeSegmentLine(firstLines[3]).value);
  EXPECT_EQ(footer.entryCount, 2);
  EXPECT_EQ(footer.firstEntryId, "A");
  EXPECT_EQ(footer.lastEntryId, "B");
  // The file keeps whole seconds; the manifest in memory keeps the instant itself.
  EXPECT_EQ(footer.closedAt, *first.closedAt / 1000 * 1000);
  const auto header = std::get<AgentHistorySegmentHeader>(
      decodeSegmentLine(linesOf(readBytes(root() / second.path))[0]).value);
  EXPECT_EQ(header.previousSegmentId, first.id);
  EXPECT_EQ(header.baseParentId, "B");
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C"}));
  // The closed segment's records reach the index files as it closes; the open segment's wait
  // for the store to close, and a second store catches up on them from the segment file.
  EXPECT_EQ(readIndex(root()).entries.size(), 2U);
  EXPECT_EQ(open(2)->loadEntry("C"), labelEntry("C", "B"));
  store.reset();
  EXPECT_EQ(readIndex(root()).entries.size(), 3U);
  EXPECT_EQ(readIndex(root()).entries.at("C").sequence, 1);

  // A limit below one behaves as one.
  SegmentedAgentHistoryStore singleStore(directory_.path() / "single", historyMetadata(), 0);
  singleStore.append(labelEntry("A", std::nullopt));
  singleStore.append(labelEntry("B", "A"));
  EXPECT_EQ(singleStore.loadManifest().segments.size(), 2U);
}

TEST_F(SegmentedAgentHistoryStoreTest, ClosedSegmentsReachTheIndexWithoutAWholeRewriteEachTime) {
  auto store = open(2);
  std::optional<std::string> parent;
  const auto appendUpTo = [&](int count) {
    for (int number = static_cast<int>(store->loadEntries().size()); number < count; ++number) {
      const auto id = "E" + std::to_string(number);
      store->append(labelEntry(id, parent));
      parent = id;
    }
  };
  // With two entries a segment, the append of entry 2k+1 closes the k-th segment and puts its
  // records in the index files; the open segment's wait for the next close.
  std::set<std::string> documents;
  std::string document;
  for (int closes = 1; closes <= 40; ++closes) {
    SCOPED_TRACE(closes);
    appendUpTo(2 * closes + 1);
    EXPECT_EQ(readIndex(root()).entries.size(), static_cast<std::size_t>(2 * closes));
    // Whatever the index lags by, a second store reads every entry.
    EXPECT_EQ(open(2)->loadEntries().size(), static_cast<std::size_t>(2 * closes + 1));
    document = readBytes(root() / "index.json");
    documents.insert(document);
  }
  // The whole document is written again only once its additions have grown to a share of it:
  // a few times over forty closes, each time with everything the additions held.
  EXPECT_GT(documents.size(), 3U);
  EXPECT_LT(documents.size(), 20U);
  const auto whole = decodeAgentHistoryIndexDocument(document);
  EXPECT_GT(whole.entries.size(), 40U);
}

// Closing a long session writes what it added beside the index, never the whole index again.
TEST_F(SegmentedAgentHistoryStoreTest, ClosingAppendsOnlyTheNewRecords) {
  std::optional<std::string> parent;
  {
    const auto store = open(1000);
    for (int number = 0; number < 300; ++number) {
      const auto id = "E" + std::to_string(number);
      store->append(labelEntry(id, parent));
      parent = id;
    }
    // A whole index, as a long session's last whole write left it.
  }
  writeIndex(root(), readIndex(root()));
  const auto document = readBytes(root() / "index.json");
  for (const auto* id : {"F", "G"}) {
    const auto store = open(1000);
    store->append(labelEntry(id, parent));
    parent = id;
  }
  EXPECT_EQ(readBytes(root() / "index.json"), document);
  const auto index = readIndex(root());
  EXPECT_EQ(index.entries.size(), 302U);
  const auto additions = readBytes(history_testing::indexAdditionsFile(root()));
  EXPECT_EQ(additions, history_coding::encodeDocument(platform::encode(index.entries.at("F"))) +
                           "\n" +
                           history_coding::encodeDocument(platform::encode(index.entries.at("G"))) +
                           "\n");
  const auto store = open(1000);
  EXPECT_EQ(store->loadEntries().size(), 302U);
  EXPECT_EQ(store->currentLeaf(), "G");
  EXPECT_EQ(store->skippedRepair(), std::nullopt);
}

TEST_F(SegmentedAgentHistoryStoreTest, ReopenKeepsEverything) {
  fillFive();
  const auto manifestBytes = readBytes(root() / "manifest.json");
  auto other = historyMetadata();
  other.id = "another";
  auto store = std::make_unique<SegmentedAgentHistoryStore>(root(), other, 2);
  EXPECT_EQ(readBytes(root() / "manifest.json"), manifestBytes);
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(store->currentLeaf(), "C");
  EXPECT_EQ(storedIds(store->loadCurrentBranch()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(store->loadEntry("B"), labelEntry("B", "A", 2'000'000, "a/b"));

  const auto current = root() / store->loadManifest().segments.back().path;
  const auto sizeBefore = fs::file_size(current);
  store->append(labelEntry("F", "E"));
  // A second store reads the line the index has not taken yet.
  EXPECT_EQ(open(2)->loadEntry("F"), labelEntry("F", "E"));
  store = std::make_unique<SegmentedAgentHistoryStore>(root(), other, 2);
  EXPECT_EQ(readIndex(root()).entries.at("F").byteOffset, sizeBefore);
  EXPECT_EQ(store->currentLeaf(), "F");
}

TEST_F(SegmentedAgentHistoryStoreTest, FailedChecksWriteNothing) {
  {
    const auto store = open();
    expectSegmentedStoreError([&] { store->append(labelEntry("A", "ghost")); },
                              StoreErrorKind::missingEntry, "ghost");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 2);
  const auto store = open();
  store->append(labelEntry("A", std::nullopt));
  const auto segment = root() / store->loadManifest().segments[0].path;
  const auto sizes = std::tuple(fs::file_size(segment), history_testing::readIndexFiles(root()),
                                readBytes(root() / "manifest.json"));
  expectSegmentedStoreError([&] { store->append(labelEntry("A", std::nullopt)); },
                            StoreErrorKind::duplicateEntry, "A");
  EXPECT_EQ(sizes, std::tuple(fs::file_size(segment), history_testing::readIndexFiles(root()),
                              readBytes(root() / "manifest.json")));
}

TEST_F(SegmentedAgentHistoryStoreTest, DamagedRecordsAreMendedOnOpen) {
  fillFive();
  const auto segment = segmentPath(0);
  auto index = readIndex(root());
  // A record pointing at the header line, one at another entry's line, a length without the
  // line feed, and a parent loop: none of them agrees with the lines, so opening reads the
  // segments they place and takes every record from its line again.
  index.entries.at("A").byteOffset = 0;
  index.entries.at("A").byteLength = linesOf(readBytes(segment))[0].size() + 1;
  index.entries.at("C").byteOffset = index.entries.at("D").byteOffset;
  index.entries.at("C").byteLength = index.entries.at("D").byteLength;
  index.entries.at("C").segmentPath = index.entries.at("D").segmentPath;
  index.entries.at("E").parentId = "E";
  index.entries.at("B").byteLength -= 1;
  writeIndex(root(), index);

  const auto store = open(2);
  EXPECT_EQ(store->loadEntry("A"), labelEntry("A", std::nullopt, 1'000'000));
  EXPECT_EQ(store->loadEntry("B"), labelEntry("B", "A", 2'000'000, "a/b"));
  EXPECT_EQ(store->loadEntry("C"), labelEntry("C", "B", 3'000'000));
  EXPECT_EQ(storedIds(store->loadBranch("E")), (std::vector<std::string>{"A", "B", "E"}));
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(SegmentedAgentHistoryStoreTest, SegmentFileGoneWhileOpenIsReportedAndLeftOutAtTheNextOpen) {
  fillFive();
  const auto segment = segmentPath(0);
  const auto store = open(2);
  fs::remove(segment);
  expectSegmentedStoreError([&] { (void)store->loadEntry("A"); },
                            StoreErrorKind::missingSegmentFile, segment.string());
  expectSegmentedStoreError([&] { (void)store->loadEntries(); }, StoreErrorKind::missingSegmentFile,
                            segment.string());
  EXPECT_EQ(store->loadEntry("D"), labelEntry("D", "C", 4'000'000));
  // The next open holds only what the files still there hold.
  EXPECT_EQ(storedIds(open(2)->loadEntries()), (std::vector<std::string>{"C", "D", "E"}));
}

// The writer keeps the segment it appends to open; a file removed or put in its place
// meanwhile must be treated as an append that opens the segment by its name would.
TEST_F(SegmentedAgentHistoryStoreTest, AppendGoesToTheFileThatHasTheSegmentsName) {
  const auto store = open();
  store->append(labelEntry("A", std::nullopt));
  const auto segment = root() / store->loadManifest().segments.back().path;

  const auto copy = directory_.path() / "copy";
  fs::copy_file(segment, copy);
  fs::rename(copy, segment);
  store->append(labelEntry("B", "A"));
  EXPECT_EQ(storedIds(open()->loadEntries()), (std::vector<std::string>{"A", "B"}));

  fs::remove(segment);
  EXPECT_THROW(store->append(labelEntry("C", "B")), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(segment)) << "a missing segment is never made again";
  EXPECT_EQ(store->loadEntry("C"), std::nullopt);
}

TEST_F(SegmentedAgentHistoryStoreTest, MissingOrDamagedIndexIsRebuilt) {
  fillFive();
  const auto files = history_testing::readIndexFiles(root());
  const auto index = readIndex(root());
  // The last entry's record is in the additions file, the others in the document.
  ASSERT_TRUE(files.document && files.additions);
  const auto& document = *files.document;
  const auto& additions = *files.additions;
  const struct {
    const char* name;
    std::optional<std::string> document;
    std::optional<std::string> additions;
    bool isWrittenWhole = true;
  } cases[] = {
      {"missing", std::nullopt, additions},
      {"cut short", document.substr(0, document.size() / 2), additions},
      {"empty", "", additions},
      {"wrong shape", "{\"entries\":[],\"version\":1}", additions},
      {"additions missing", document, std::nullopt, false},
      {"additions line cut short", document, additions.substr(0, additions.size() - 2)},
      {"additions line feed missing", document, additions.substr(0, additions.size() - 1)},
      {"additions line garbled", document, "{\"id\":3}\n" + additions},
      {"additions of another shape", document, "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    history_testing::writeIndexFiles(root(), {.document = c.document, .additions = c.additions});
    const auto store = open(2);
    EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(store->currentLeaf(), "C");
    EXPECT_EQ(store->skippedRepair(), std::nullopt);
    EXPECT_EQ(readIndex(root()), index);
    // What additions cannot mend is mended with a whole write, which leaves none behind.
    EXPECT_EQ(fs::exists(history_testing::indexAdditionsFile(root())), !c.isWrittenWhole);
  }
}

TEST_F(SegmentedAgentHistoryStoreTest, AParentEditedInPlaceIsTheOneOutlinesGive) {
  fillFive();
  const auto segment = segmentPath(2);
  auto bytes = readBytes(segment);
  const auto at = bytes.find("\"parentId\":\"B\"");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 14, "\"parentId\":\"A\"");
  writeBytes(segment, bytes);
  const auto store = open(2);
  std::map<std::string, std::optional<std::string>> outlines;
  store->visitOutlines([&](std::string_view id, std::optional<std::string_view> parentId,
                           std::string_view) {
    outlines[std::string(id)] = parentId ? std::optional<std::string>(*parentId) : std::nullopt;
  });
  ASSERT_EQ(outlines.size(), 5U);
  EXPECT_EQ(outlines["E"], "A");
  for (const auto& entry : store->loadEntries()) {
    EXPECT_EQ(entry.parentId(), outlines[entry.id()]) << entry.id();
  }
  EXPECT_EQ(storedIds(store->loadBranch("E")), (std::vector<std::string>{"A", "E"}));
}

TEST_F(SegmentedAgentHistoryStoreTest, TornLastLineLosesOnlyThatEntry) {
  fillFive();
  const auto segment = segmentPath(2);
  const auto intact = readBytes(segment);
  const auto line = encodeSegmentLine(AgentHistorySegmentLine{
      AgentHistorySegmentEntry{{"x"}, labelEntry("F", "E", 6'000'000)}});
  writeBytes(segment, intact + line.substr(0, line.size() / 2));

  const auto store = open(2);
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(readBytes(segment), intact);
  store->append(labelEntry("F", "E", 6'000'000));
  EXPECT_EQ(storedIds(open(2)->loadEntries()),
            (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(SegmentedAgentHistoryStoreTest, LinesPastTheIndexAreRecovered) {
  // The documents as they were before the last append: a crash after its line was written.
  {
    const auto store = open(2);
    store->append(labelEntry("A", std::nullopt, 1'000'000));
    store->append(labelEntry("B", "A", 2'000'000));
  }
  const auto manifestBefore = readBytes(root() / "manifest.json");
  const auto indexBefore = history_testing::readIndexFiles(root());
  {
    const auto store = open(2);
    store->append(labelEntry("C", "B", 3'000'000));
    store->append(labelEntry("D", "C", 4'000'000));
  }
  const auto manifestAfter = readBytes(root() / "manifest.json");
  const auto indexAfter = readIndex(root());
  writeBytes(root() / "manifest.json", manifestBefore);
  history_testing::writeIndexFiles(root(), indexBefore);
  // The crash fell between the segment's creation and the rewrite of the documents: the
  // manifest already names the new segment, the index does not know its lines.
  auto manifest = platform::decode<AgentHistoryManifest>(
      history_coding::decodeDocument(manifestAfter));
  manifest.segments.back().entryCount = 0;
  manifest.segments.back().firstEntryId.reset();
  manifest.segments.back().lastEntryId.reset();
  manifest.currentLeaf = "B";
  writeBytes(root() / "manifest.json", history_coding::encodeDocument(platform::encode(manifest)));

  const auto store = open(2);
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(store->currentLeaf(), "D");
  EXPECT_EQ(readIndex(root()), indexAfter);
  auto recovered = store->loadManifest();
  auto expected = platform::decode<AgentHistoryManifest>(
      history_coding::decodeDocument(manifestAfter));
  EXPECT_EQ(recovered.segments, expected.segments);
}

// However the index began (new, read back as stored, read by the general decoder, rebuilt from
// the segments), its document must stay exactly the encoder's text, and its additions lines
// the encoder's text of one record each.
TEST_F(SegmentedAgentHistoryStoreTest, IndexStaysTheEncodersText) {
  std::set<std::string> appended;
  const auto expectEncoderText = [&] {
    const auto index = readIndex(root());
    std::set<std::string> stored;
    for (const auto& [id, record] : index.entries) stored.insert(id);
    EXPECT_EQ(stored, appended);
    const auto document = readBytes(root() / "index.json");
    EXPECT_EQ(document, history_coding::encodeDocument(
                            platform::encode(decodeAgentHistoryIndexDocument(document))));
    for (const auto& line : linesOf(readBytes(history_testing::indexAdditionsFile(root())))) {
      if (line.empty()) continue;
      EXPECT_EQ(line, history_coding::encodeDocument(platform::encode(
                          platform::decode<AgentHistoryIndexRecord>(
                              history_coding::decodeDocument(line)))));
    }
  };
  // Each batch, after a reopen, lands before, between and after the ids already stored. "k/1"
  // is written escaped, so the next open reads it with the general decoder.
  const std::vector<std::vector<std::string>> batches = {
      {"m", "c", "x"}, {"a", "n", "z", "d"}, {"k/1", "b"}, {"0", "zz", "e"}};
  std::optional<std::string> parent;
  for (const auto& batch : batches) {
    {
      const auto store = open(2);
      for (const auto& id : batch) {
        store->append(labelEntry(id, parent));
        parent = id;
        appended.insert(id);
      }
    }
    SCOPED_TRACE(batch.front());
    expectEncoderText();
  }
  const auto amended = readIndex(root());
  history_testing::writeIndexFiles(root(), {});
  (void)open(2);
  EXPECT_EQ(readIndex(root()), amended);
  expectEncoderText();
}

// A manifest that names a segment by any name but the one the store gives it is damaged: the
// history is read from the segments present, and a name that leaves the directory is never
// opened.
TEST_F(SegmentedAgentHistoryStoreTest, SegmentNamesNotTheStoresOwnAreRepairedFromTheSegments) {
  fillFive();
  const auto original = readBytes(root() / "manifest.json");
  const auto stored =
      platform::decode<AgentHistoryManifest>(history_coding::decodeDocument(original));
  const auto own = stored.segments[1].path;
  auto oneCharacterChanged = own;
  oneCharacterChanged[8] = oneCharacterChanged[8] == 'f' ? 'F' : 'g';
  const auto outside = directory_.path() / "000000-ab.jsonl";
  writeBytes(outside, "not a segment\n");
  const auto pristine = directory_.path() / "pristine";
  fs::copy(root(), pristine, fs::copy_options::recursive);
  for (const auto& name :
       {std::string("../000000-ab.jsonl"), outside.string(), std::string("000000-..jsonl"),
        std::string("notes.txt"), oneCharacterChanged,
        own.substr(0, own.size() - 6) + "-gone.jsonl", stored.segments[0].path}) {
    SCOPED_TRACE(name);
    auto manifest = stored;
    manifest.segments[1].path = name;
    writeBytes(root() / "manifest.json",
               history_coding::encodeDocument(platform::encode(manifest)));
    {
      const auto store = open(2);
      EXPECT_EQ(storedIds(store->loadEntries()),
                (std::vector<std::string>{"A", "B", "C", "D", "E"}));
      // Nothing of the damaged manifest is kept, its tip included: the newest entry is the tip.
      EXPECT_EQ(storedIds(store->loadCurrentBranch()), (std::vector<std::string>{"A", "B", "E"}));
      EXPECT_EQ(store->loadManifest().segments, stored.segments);
      store->append(labelEntry("F", "C", 6'000'000));
    }
    EXPECT_EQ(readBytes(outside), "not a segment\n");
    EXPECT_EQ(storedIds(open(2)->loadEntries()),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    fs::remove_all(root());
    fs::copy(pristine, root(), fs::copy_options::recursive);
  }
}

// A count no segment can hold (a damaged manifest) is taken for what the segment's lines say:
// no read reserves room by it, and counts past the largest integer cannot wrap.
TEST_F(SegmentedAgentHistoryStoreTest, EntryCountsAreClampedToWhatTheSegmentHolds) {
  fillFive();
  const auto original = readBytes(root() / "manifest.json");
  const auto stored =
      platform::decode<AgentHistoryManifest>(history_coding::decodeDocument(original));
  constexpr auto kHuge = std::numeric_limits<int64_t>::max();
  const struct {
    const char* name;
    std::vector<int64_t> counts;
  } cases[] = {
      {"a huge count on a closed segment", {kHuge, 2, 1}},
      {"two huge counts", {kHuge, kHuge, 1}},
      {"a huge count on the open segment", {2, 2, kHuge}},
      {"a negative count", {-5, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = stored;
    for (std::size_t position = 0; position < c.counts.size(); ++position) {
      manifest.segments[position].entryCount = c.counts[position];
    }
    writeBytes(root() / "manifest.json",
               history_coding::encodeDocument(platform::encode(manifest)));
    const auto store = std::shared_ptr<SegmentedAgentHistoryStore>(open(2));
    EXPECT_EQ(store->loadManifest().segments, stored.segments);
    EXPECT_EQ(storedIds(store->loadCurrentBranch()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    SessionManager manager(store, historyMetadata());
    EXPECT_EQ(storedIds(manager.getBranch(std::nullopt)),
              (std::vector<std::string>{"A", "B", "C"}));
  }
}

// A crash after an append leaves the documents as they were before it. Whatever count the
// manifest gives the open segment, the line past its last entry is found and is the tip.
TEST_F(SegmentedAgentHistoryStoreTest, LinesPastTheManifestAreFoundWhateverItsCount) {
  fillFive();
  const auto manifestBefore = platform::decode<AgentHistoryManifest>(
      history_coding::decodeDocument(readBytes(root() / "manifest.json")));
  const auto indexBefore = history_testing::readIndexFiles(root());
  open(2)->append(labelEntry("F", "C", 6'000'000));
  const auto manifestAfter = open(2)->loadManifest();
  const auto pristine = directory_.path() / "pristine";
  fs::copy(root(), pristine, fs::copy_options::recursive);
  const struct {
    const char* name;
    int64_t count;
  } cases[] = {
      {"as written", 1},
      {"one past the lines", 3},
      {"huge", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::copy(pristine, root(), fs::copy_options::recursive);
    auto manifest = manifestBefore;
    manifest.segments.back().entryCount = c.count;
    writeBytes(root() / "manifest.json",
               history_coding::encodeDocument(platform::encode(manifest)));
    history_testing::writeIndexFiles(root(), indexBefore);
    // The second open reads what the first wrote back.
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      const auto store = std::shared_ptr<SegmentedAgentHistoryStore>(open(2));
      EXPECT_EQ(store->currentLeaf(), "F");
      EXPECT_EQ(store->loadManifest().segments, manifestAfter.segments);
      SessionManager manager(store, historyMetadata());
      EXPECT_EQ(storedIds(manager.getBranch(std::nullopt)),
                (std::vector<std::string>{"A", "B", "C", "F"}));
    }
  }
}

TEST_F(SegmentedAgentHistoryStoreTest, AnIndexNameOtherThanItsOwnIsRepairedFromTheSegments) {
  // A manifest that names one of the history's segments (or any other file) as its index
  // would have the index written over that file, and its entries gone at the next open.
  fillFive();
  const auto original = readBytes(root() / "manifest.json");
  const auto stored = platform::decode<AgentHistoryManifest>(
      history_coding::decodeDocument(original));
  const auto segment = stored.segments[0].path;
  const auto pristine = directory_.path() / "pristine";
  fs::copy(root(), pristine, fs::copy_options::recursive);
  for (const auto& name : {segment, std::string("manifest.json"), std::string("other-index.json"),
                           std::string("../index.json"), std::string("")}) {
    SCOPED_TRACE(name);
    writeBytes(root() / "other-index.json", "{\"entries\":{},\"version\":1}");
    const auto segmentBytes = readBytes(root() / segment);
    auto manifest = stored;
    manifest.indexPath = name;
    writeBytes(root() / "manifest.json",
               history_coding::encodeDocument(platform::encode(manifest)));
    {
      const auto store = open(2);
      EXPECT_EQ(storedIds(store->loadEntries()),
                (std::vector<std::string>{"A", "B", "C", "D", "E"}));
      EXPECT_EQ(store->currentLeaf(), "C");
      EXPECT_EQ(store->loadManifest().indexPath, "index.json");
      store->append(labelEntry("F", "C", 6'000'000));
      store->setCurrentLeaf("C");
    }
    EXPECT_EQ(readBytes(root() / "other-index.json"), "{\"entries\":{},\"version\":1}");
    EXPECT_TRUE(readBytes(root() / segment).starts_with(segmentBytes));
    const auto reopened = open(2);
    EXPECT_EQ(storedIds(reopened->loadEntries()),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(reopened->loadManifest().indexPath, "index.json");
    fs::remove_all(root());
    fs::copy(pristine, root(), fs::copy_options::recursive);
  }
}

TEST_F(SegmentedAgentHistoryStoreTest, DamagedAdditionsAreNotWrittenBack) {
  // A junk line, then a record with a wrong length and a segment id the history does not
  // have: the open repairs the index from the segments, and the append after it writes none
  // of what the damaged file said.
  fillFive();
  const auto files = history_testing::readIndexFiles(root());
  ASSERT_TRUE(files.additions);
  auto record = platform::decode<AgentHistoryIndexRecord>(
      history_coding::decodeDocument(linesOf(*files.additions).front()));
  record.byteLength += 7;
  record.segmentId = AgentHistorySegmentID{"not-a-segment"};
  const struct {
    const char* name;
    std::string additions;
  } cases[] = {
      {"junk, then a bad record", "junk\n" + history_coding::encodeDocument(platform::encode(record)) + "\n"},
      {"a bad record alone", history_coding::encodeDocument(platform::encode(record)) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    history_testing::writeIndexFiles(root(), {.document = files.document, .additions = c.additions});
    {
      const auto store = open(2);
      EXPECT_EQ(storedIds(store->loadEntries()),
                (std::vector<std::string>{"A", "B", "C", "D", "E"}));
      store->append(labelEntry("F", "C", 6'000'000));
    }
    EXPECT_EQ(readBytes(root() / "index.json").find("not-a-segment"), std::string::npos);
    const auto reopened = open(2);
    EXPECT_EQ(storedIds(reopened->loadEntries()),
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    fs::remove_all(root());
    fillFive();
  }
}

TEST_F(SegmentedAgentHistoryStoreTest, AnyAdditionsFileLosesNothing) {
  // The index document holds A and B, its additions file the records of C, D and E, which lie
  // in closed segments and the open one. Whatever becomes of the additions file (gone, cut,
  // bytes changed or added, lines of another history), every entry is read as stored.
  fillFive();
  const auto expected = open(2)->loadEntries();
  auto index = readIndex(root());
  AgentHistoryIndex head{.version = index.version, .entries = {}};
  std::string additions;
  for (const auto& [id, record] : index.entries) {
    if (id == "A" || id == "B") {
      head.entries.emplace(id, record);
    } else {
      additions += history_coding::encodeDocument(platform::encode(record)) + "\n";
    }
  }
  const auto document = history_coding::encodeDocument(platform::encode(head));
  const auto pristine = directory_.path() / "pristine";
  fs::copy(root(), pristine, fs::copy_options::recursive);
  std::mt19937 random(20260101);
  const auto pick = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size == 0 ? 0 : size - 1)(random);
  };
  for (int run = 0; run < 300; ++run) {
    fs::remove_all(root());
    fs::copy(pristine, root(), fs::copy_options::recursive);
    std::optional<std::string> mutated = additions;
    switch (run % 6) {
      case 0:
        mutated.reset();
        break;
      case 1:
        mutated->resize(pick(mutated->size()));
        break;
      case 2:
        (*mutated)[pick(mutated->size())] = static_cast<char>(pick(256));
        break;
      case 3:
        mutated->insert(pick(mutated->size()), std::string(1 + pick(8), static_cast<char>(pick(256))));
        break;
      case 4: {
        // A digit of an offset or a length changed: still well formed.
        std::vector<std::size_t> digits;
        for (std::size_t at = 0; at < mutated->size(); ++at) {
          if (std::isdigit(static_cast<unsigned char>((*mutated)[at])) != 0) digits.push_back(at);
        }
        (*mutated)[digits[pick(digits.size())]] = static_cast<char>('0' + pick(10));
        break;
      }
      default: {
        // Another history's records: the same ids in segments of its own.
        auto foreign = index.entries.at("D");
        foreign.segmentId = AgentHistorySegmentID{"0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f"};
        foreign.segmentPath = "000001-0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f.jsonl";
        foreign.byteOffset = pick(400);
        mutated->insert(0, history_coding::encodeDocument(platform::encode(foreign)) + "\n");
        break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "run " << run << ": " << mutated.value_or("(none)"));
    history_testing::writeIndexFiles(root(), {.document = document, .additions = mutated});
    {
      const auto store = open(2);
      ASSERT_EQ(store->loadEntries(), expected);
      for (const auto& entry : expected) ASSERT_EQ(store->loadEntry(entry.id()), entry);
      store->append(labelEntry("F", "E", 6'000'000));
    }
    ASSERT_EQ(open(2)->loadEntries().size(), expected.size() + 1);
  }
}

TEST_F(SegmentedAgentHistoryStoreTest, IndexNamingOutsideFilesIsNotFollowed) {
  fillFive();
  fs::create_directories(directory_.path() / "outside");
  auto index = readIndex(root());
  index.entries.at("A").segmentPath = "../outside/000000-ab.jsonl";
  writeIndex(root(), index);
  const auto store = open(2);
  EXPECT_EQ(storedIds(store->loadEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(readIndex(root()).entries.at("A").segmentPath, open()->loadManifest().segments[0].path);
}

/// The kill test runs on four histories of its own, each a CTest entry of its own: every run
/// rereads the whole history, so one history of all the runs would cost the square of them.
class SegmentedAgentHistoryStoreKillTest : public SegmentedAgentHistoryStoreTest,
                                           public ::testing::WithParamInterface<int> {};

/// A child appends small entries and reports each append that returned; it is killed at a
/// random point. Every reported entry must be found when the history is opened again, and
/// every entry of the history must still load. Each history takes 25 kills over some 35
/// segments, 100 in all.
TEST_P(SegmentedAgentHistoryStoreKillTest, SurvivesKillsDuringAppends) {
  constexpr int kRuns = 25;
  constexpr int64_t kSegmentSize = 7;
  constexpr int kMaxKillAfter = 12;
  constexpr int kAppendsPastKill = 4;
  std::mt19937 random(20261213 + static_cast<unsigned>(GetParam()));
  std::set<std::string> reported;
  std::optional<std::string> tip;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const auto killAfter = std::uniform_int_distribution<int>(0, kMaxKillAfter)(random);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const auto child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      try {
        SegmentedAgentHistoryStore store(root(), historyMetadata(), kSegmentSize);
        // An append takes well under a millisecond, so an unbounded child could run thousands
        // of appends ahead of the kill, and the history every run rereads would grow with them.
        // A few appends past the kill's moment leave it time to land inside one.
        for (int count = 0; count < killAfter + kAppendsPastKill; ++count) {
          const auto id = std::to_string(run) + "-" + std::to_string(count);
          store.append(labelEntry(id, store.currentLeaf(), 1'000'000 + count));
          const auto report = id + "\n";
          if (::write(channel[1], report.data(), report.size()) < 0) ::_exit(3);
        }
        while (true) ::pause();
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(channel[1]);
    std::string pending;
    int seen = 0;
    bool isKilled = false;
    char buffer[256];
    while (true) {
      if (!isKilled && seen >= killAfter) {
        ::kill(child, SIGKILL);
        isKilled = true;
      }
      const auto count = ::read(channel[0], buffer, sizeof buffer);
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        tip = pending.substr(0, end);
        reported.insert(*tip);
        pending.erase(0, end + 1);
        ++seen;
      }
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    SegmentedAgentHistoryStore store(root(), historyMetadata(), kSegmentSize);
    const auto entries = store.loadEntries();
    std::set<std::string> stored;
    for (const auto& entry : entries) stored.insert(entry.id());
    for (const auto& id : reported) ASSERT_TRUE(stored.contains(id)) << id;
    ASSERT_NO_THROW((void)store.loadCurrentBranch());
    // The tip is the last append that returned, or the one the kill caught after its line.
    const auto inFlight = std::to_string(run) + "-" + std::to_string(seen);
    const auto leaf = store.currentLeaf();
    ASSERT_TRUE(leaf == tip || leaf == inFlight) << leaf.value_or("none");
    tip = leaf;
  }
}

INSTANTIATE_TEST_SUITE_P(Histories, SegmentedAgentHistoryStoreKillTest, ::testing::Range(0, 4));

}  // namespace
}  // namespace brivel::agent
