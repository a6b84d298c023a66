/*
 * Runs one set of tests against both the file library and the in-memory one, so that callers can
 * swap them without noticing. Each test gets a fresh library chosen by the parameter and talks to
 * it through the SessionLibrary interface and the managers it hands out. Entry ids are generated
 * here, so tests keep the ids returned by the append calls and compare against those. Sessions are
 * followed from creation through appending, listing, updating, forking and importing to deletion,
 * with failures expected to look the same in both libraries.
 */
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/in_memory_session_library.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_line_parser_error.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using testing::expectLibraryError;
using testing::idsOf;
using testing::inWorkspace;
using testing::libraryFixturePath;
using testing::TemporaryDirectory;
using testing::writeFile;
using LibraryKind = SessionLibraryError::Kind;

/// What both libraries promise alike, run against each of them.
class SessionLibraryContract : public ::testing::TestWithParam<std::string> {
 protected:
  // A value other than "file" selects the in-memory library, so a third kind needs its own branch
  // here besides an entry in the list at the end.
  void SetUp() override {
    if (GetParam() == "file") {
      library_ = std::make_unique<FileSessionLibrary>(temporary_.path() / "lib");
    } else {
      library_ = std::make_unique<InMemorySessionLibrary>();
    }
  }

  // The ids are in the order of appending, which is also the order getEntries returns, so the
  // whole vector can serve as an expected result.
  struct Source {
    SessionMetadata metadata;
    std::vector<std::string> ids;  // a1, a2, b1, b2
  };

  // Two branches through the session's own manager: a1 <- a2, then a1 <- b1 <- b2 last.
  Source makeSource() {
    // No parent is passed to the appends: a new entry goes under the manager's current leaf.
    // Moving the leaf back to a1 is what makes b1 a sibling of a2, and the move adds no entry of
    // its own. The manager ends with this function, so tests can open the session and write to it.
    auto created = library_->create(inWorkspace("/w"));
    auto& manager = *created.manager;
    const auto a1 = manager.appendCustomEntry("note", std::nullopt);
    const auto a2 = manager.appendCustomEntry("note", std::nullopt);
    (void)manager.moveTo(a1, std::nullopt);
    const auto b1 = manager.appendCustomEntry("note", std::nullopt);
    const auto b2 = manager.appendCustomEntry("note", std::nullopt);
    return {created.metadata, {a1, a2, b1, b2}};
  }

  std::size_t listedCount() { return library_->list({}).sessions.size(); }

  // Declared before library_ so that the library is destroyed first, while its directory is still
  // there. The in-memory runs use it too, for the files they import.
  TemporaryDirectory temporary_;
  std::unique_ptr<SessionLibrary> library_;
};

TEST_P(SessionLibraryContract, NewLibraryListsAndOpensNothing) {
  EXPECT_EQ(library_->list({}), SessionListResult{});
  EXPECT_EQ(library_->list({.cwd = "/w"}), SessionListResult{});
  // An id alone does not identify a stored session. Opening and updating both need the path and
  // refuse with the same kind.
  SessionMetadata withoutPath;
  withoutPath.id = "x";
  expectLibraryError([&] { (void)library_->open(withoutPath); }, LibraryKind::missingFilePath);
  expectLibraryError([&] { library_->updateMetadata(withoutPath); },
                     LibraryKind::missingFilePath);
}

TEST_P(SessionLibraryContract, CreateGivesAnEmptyStoredSession) {
  SessionCreateOptions options = inWorkspace("/Users/user/proj");
  // The origin given here comes back as parentSessionId in the metadata.
  options.originSessionId = "origin";
  options.originEventId = "a1b2c3d4";
  const auto created = library_->create(options);
  const auto& metadata = created.metadata;
  EXPECT_TRUE(std::regex_match(
      metadata.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  // Set by the in-memory library as well, since the path is how a session is found again.
  ASSERT_TRUE(metadata.filePath);
  // The folder name follows from creation time and id, so it can be recomputed from the metadata.
  EXPECT_EQ(fs::path(*metadata.filePath).filename().string(),
            FileSessionLibrary::sessionRootName(metadata.createdAt, metadata.id));
  EXPECT_EQ(metadata.cwd, "/Users/user/proj");
  EXPECT_EQ(metadata.parentSessionId, "origin");
  EXPECT_EQ(metadata.originEventId, "a1b2c3d4");
  EXPECT_FALSE(metadata.name);
  EXPECT_TRUE(metadata.tags.empty());
  EXPECT_FALSE(metadata.pinned || metadata.starred || metadata.archived || metadata.deleted);
  EXPECT_FALSE(metadata.agentName || metadata.model || metadata.route || metadata.reasoning ||
               metadata.sandboxMode);

  ASSERT_NE(created.manager, nullptr);
  EXPECT_TRUE(created.manager->getEntries().empty());
  EXPECT_EQ(created.manager->getLeafId(), std::nullopt);
  const auto listed = library_->list({.cwd = "/Users/user/proj"}).sessions;
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].id, metadata.id);
  EXPECT_EQ(listed[0].filePath, metadata.filePath);
}

TEST_P(SessionLibraryContract, OpenSeesWhatEarlierManagersAppended) {
  auto created = library_->create(inWorkspace("/w"));
  const auto first = created.manager->appendCustomEntry("note", std::nullopt);
  // Naming a session appends an entry like any other, so it moves the leaf. The metadata is
  // untouched by it, which the last comparison in this block relies on.
  const auto second = created.manager->appendSessionName("Work");
  // Opened while the first manager still exists: reading side by side is allowed, and the new
  // manager sees both entries.
  const auto reopened = library_->open(created.metadata);
  EXPECT_EQ(idsOf(reopened->getEntries()), (std::vector<std::string>{first, second}));
  EXPECT_EQ(reopened->getLeafId(), second);
  EXPECT_EQ(reopened->getSessionName(), "Work");
  EXPECT_EQ(reopened->metadata, created.metadata);

  // One manager of a session writes at a time: the first gives way before the second appends.
  created.manager.reset();
  const auto third = reopened->appendCustomEntry("note", std::nullopt);
  EXPECT_EQ(library_->open(created.metadata)->getLeafId(), third);
}

TEST_P(SessionLibraryContract, ListingIsNewestFirstAndFiltersByExactCwd) {
  const auto mine = library_->create(inWorkspace("/Users/me/p"));
  // Near misses of the wanted path: a trailing slash, other characters in place of a separator,
  // and a different letter case. A library that matched by a simplified folder name, or ignored
  // case, would return more than one session.
  for (const auto* other : {"/Users/me/p/", "/Users:me/p", "/Users/me_p", "/Users/me/P"}) {
    (void)library_->create(inWorkspace(other));
  }
  const auto sessions = library_->list({.cwd = "/Users/me/p"}).sessions;
  ASSERT_EQ(sessions.size(), 1U);
  EXPECT_EQ(sessions[0].id, mine.metadata.id);

  const auto all = library_->list({});
  EXPECT_TRUE(all.diagnostics.empty());
  ASSERT_EQ(all.sessions.size(), 5U);
  for (std::size_t index = 1; index < all.sessions.size(); ++index) {
    // Not strictly greater, because sessions created in quick succession can share a timestamp.
    EXPECT_GE(all.sessions[index - 1].createdAt, all.sessions[index].createdAt);
  }
}

TEST_P(SessionLibraryContract, UpdatedMetadataShowsInListings) {
  auto metadata = library_->create(inWorkspace("/w")).metadata;
  metadata.name = "Renamed";
  metadata.pinned = true;
  metadata.tags = {"t"};
  metadata.reasoning = ReasoningLevel::high;
  library_->updateMetadata(metadata);
  const auto listed = library_->list({.cwd = "/w"}).sessions;
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].name, "Renamed");
  EXPECT_TRUE(listed[0].pinned);
  EXPECT_EQ(listed[0].tags, (std::vector<std::string>{"t"}));
  EXPECT_EQ(listed[0].reasoning, ReasoningLevel::high);

  // An update replaces what was stored, so an emptied field must vanish from the listing and not
  // keep its old value.
  metadata.name.reset();
  library_->updateMetadata(metadata);
  EXPECT_FALSE(library_->list({.cwd = "/w"}).sessions[0].name);
}

TEST_P(SessionLibraryContract, DeleteRemovesFromListingsSoftOrHard) {
  const auto soft = library_->create(inWorkspace("/w")).metadata;
  const auto hard = library_->create(inWorkspace("/w")).metadata;
  // Deleting without a path does nothing and throws nothing, in either mode, whereas open and
  // updateMetadata refuse such metadata.
  auto withoutPath = soft;
  withoutPath.filePath.reset();
  library_->deleteSession(withoutPath, true);
  library_->deleteSession(withoutPath, false);
  EXPECT_EQ(listedCount(), 2U);

  library_->deleteSession(soft, false);
  EXPECT_EQ(listedCount(), 1U);
  library_->deleteSession(hard, true);
  EXPECT_EQ(listedCount(), 0U);
  // A soft delete hides the session from open as well, even for a caller who still holds its
  // metadata.
  EXPECT_THROW((void)library_->open(soft), SessionLibraryError);
  EXPECT_THROW((void)library_->open(hard), SessionLibraryError);
}

TEST_P(SessionLibraryContract, ForkCopiesTheChosenEntriesAndLeaf) {
  const auto source = makeSource();
  const auto& a1 = source.ids[0];
  const auto& a2 = source.ids[1];
  const auto& b1 = source.ids[2];
  const auto& b2 = source.ids[3];
  // The flag makes a difference when the entry has a stored neighbour on another branch: b2 with
  // the flag leaves out a2, b1 without it includes a2. For a2 both settings give the same list,
  // and with no entry named everything is copied.
  const struct {
    std::optional<std::string> entryId;
    bool activeBranchOnly;
    std::vector<std::string> ids;
    std::optional<std::string> leaf;
  } cases[] = {
      {b2, true, {a1, b1, b2}, b2},
      {a2, true, {a1, a2}, a2},
      {a2, false, {a1, a2}, a2},
      {b1, false, {a1, a2, b1}, b1},
      {std::nullopt, true, {a1, a2, b1, b2}, b2},
      {std::nullopt, false, {a1, a2, b1, b2}, b2},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.entryId.value_or("none") + (testCase.activeBranchOnly ? " branch" : ""));
    const auto fork =
        library_->fork(source.metadata, testCase.entryId, {"/target", testCase.activeBranchOnly});
    EXPECT_NE(fork.metadata.id, source.metadata.id);
    EXPECT_EQ(fork.metadata.parentSessionId, source.metadata.id);
    EXPECT_EQ(fork.metadata.originEventId, testCase.entryId);
    EXPECT_EQ(fork.metadata.cwd, "/target");
    EXPECT_TRUE(fs::path(*fork.metadata.filePath).filename().string().ends_with(fork.metadata.id));
    EXPECT_EQ(idsOf(fork.manager->getEntries()), testCase.ids);
    EXPECT_EQ(fork.manager->getLeafId(), testCase.leaf);
    // The leaf must also be stored with the fork, not just be set in the manager that fork
    // returned.
    EXPECT_EQ(library_->open(fork.metadata)->getLeafId(), testCase.leaf);
  }
  const auto unchanged = library_->open(source.metadata);
  EXPECT_EQ(idsOf(unchanged->getEntries()), source.ids);
  EXPECT_EQ(unchanged->getLeafId(), b2);
}

TEST_P(SessionLibraryContract, ForkOfAClearedOrEmptySource) {
  const auto source = makeSource();
  // Puts the source's position before the first entry. A fork without an entry id ignores that: it
  // copies all four entries and takes the last one, b2, as its leaf.
  auto manager = library_->open(source.metadata);
  (void)manager->moveTo(std::nullopt, std::nullopt);
  const auto cleared = library_->fork(source.metadata, std::nullopt, {"/w", false});
  EXPECT_EQ(idsOf(cleared.manager->getEntries()), source.ids);
  EXPECT_EQ(cleared.manager->getLeafId(), source.ids.back());

  // Nothing to copy is not an error; the fork is simply empty and has no leaf.
  const auto empty = library_->create(inWorkspace("/w")).metadata;
  const auto fork = library_->fork(empty, std::nullopt, {"/w", true});
  EXPECT_TRUE(fork.manager->getEntries().empty());
  EXPECT_EQ(fork.manager->getLeafId(), std::nullopt);
}

TEST_P(SessionLibraryContract, ForkAtAnUnknownEntryFailsAndRegistersNothing) {
  const auto source = makeSource();
  // Counted beforehand because the source itself is listed.
  const auto before = listedCount();
  for (const bool activeBranchOnly : {true, false}) {
    SCOPED_TRACE(activeBranchOnly);
    try {
      (void)library_->fork(source.metadata, std::string("zz"), {"/w", activeBranchOnly});
      ADD_FAILURE() << "expected missingEntry";
    } catch (const AgentHistoryStoreError& error) {
      EXPECT_EQ(error, AgentHistoryStoreError::missingEntry("zz"));
    }
  }
  EXPECT_EQ(listedCount(), before);
}

TEST_P(SessionLibraryContract, ImportStoresTheFileAsANewSession) {
  const auto file = libraryFixturePath("import_three_entries.jsonl");
  const auto imported = library_->importFile(file);
  EXPECT_EQ(imported.metadata.cwd, "/Users/user/proj");
  EXPECT_NE(imported.metadata.id, "file-session");
  EXPECT_FALSE(imported.metadata.parentSessionId);
  EXPECT_FALSE(imported.metadata.originEventId);
  EXPECT_FALSE(imported.metadata.name);
  EXPECT_EQ(idsOf(imported.manager->getEntries()), (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(imported.manager->getLeafId(), "e3");
  // This name comes from the imported entries. The metadata name stays unset, as checked above, so
  // the two must not be confused.
  EXPECT_EQ(imported.manager->getSessionName(), "Imported");
  EXPECT_EQ(library_->list({.cwd = "/Users/user/proj"}).sessions.size(), 1U);

  const auto again = library_->importFile(file);
  // No check for duplicates: a second import of the file gives a second session with the same
  // entry ids.
  EXPECT_NE(again.metadata.id, imported.metadata.id);
  EXPECT_EQ(idsOf(again.manager->getEntries()), (std::vector<std::string>{"e1", "e2", "e3"}));
}

TEST_P(SessionLibraryContract, FailedImportRegistersNothing) {
  const auto directory = temporary_.path() / "files";
  const std::string header =
      R"({"type":"session","id":"f","timestamp":"2025-03-14T09:15:02Z","cwd":"/w"})";
  const std::string entry =
      R"({"type":"custom","id":"e1","timestamp":"2025-03-14T09:15:03Z","customType":"n"})";
  writeFile(directory / "blank.jsonl", "\n\n\n");
  writeFile(directory / "empty.jsonl", "");
  writeFile(directory / "bad.jsonl", header + "\r\n" + entry + "\n\nnot json\n");
  writeFile(directory / "orphan.jsonl",
            header + "\n" + entry + "\n" +
                R"({"type":"custom","id":"e2","parentId":"e9","timestamp":"2025-03-14T09:15:03Z","customType":"n"})" +
                "\n");
  writeFile(directory / "relative.jsonl",
            R"({"id":"f","timestamp":"2025-03-14T09:15:02Z","cwd":".."})");
  writeFile(directory / "no-cwd.jsonl", R"({"id":"f","timestamp":"2025-03-14T09:15:02Z"})");

  // Blank lines do not count as content, so both files fail in the same way.
  for (const auto* name : {"blank.jsonl", "empty.jsonl"}) {
    SCOPED_TRACE(name);
    expectLibraryError([&] { (void)library_->importFile(directory / name); },
                       LibraryKind::emptySource);
  }
  try {
    (void)library_->importFile(directory / "bad.jsonl");
    ADD_FAILURE() << "expected invalidEntry";
  } catch (const SessionLineParserError& error) {
    EXPECT_EQ(error.kind(), SessionLineParserError::Kind::invalidEntry);
    // The blank line before it makes the bad text the fourth line of the file, so this is not a
    // plain count from 1.
    EXPECT_EQ(error.line(), 3);
  }
  try {
    (void)library_->importFile(directory / "orphan.jsonl");
    ADD_FAILURE() << "expected missingEntry";
  } catch (const AgentHistoryStoreError& error) {
    // The error names the parent that could not be found, e9, not the entry e2 that refers to it.
    EXPECT_EQ(error, AgentHistoryStoreError::missingEntry("e9"));
  }
  expectLibraryError([&] { (void)library_->importFile(directory / "relative.jsonl"); },
                     LibraryKind::invalidWorkingDirectory);
  // The exception type is left open here: the contract asks just for a failure.
  EXPECT_ANY_THROW((void)library_->importFile(directory / "no-cwd.jsonl"));
  // A file that does not exist is reported with the standard exception, not with one of the
  // library's own kinds.
  EXPECT_THROW((void)library_->importFile(directory / "missing.jsonl"), fs::filesystem_error);
  // One check after all the failures is enough, since a session registered by any of them would
  // still be listed.
  EXPECT_EQ(listedCount(), 0U);
}

// The parameter also becomes the suffix of each test's name. gtest wants such suffixes to be
// unique and made of letters, digits or underscores, so keep new values in that form.
INSTANTIATE_TEST_SUITE_P(Libraries, SessionLibraryContract, ::testing::Values("file", "memory"),
                         [](const auto& testParam) { return testParam.param; });

}  // namespace
}  // namespace brivel::agent
