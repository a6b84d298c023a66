/*
 * Exercises forking, importing and the cleaning up after both, on a file library in a temporary
 * directory. Sources are built through a history store, or through files written by hand, and
 * results are mostly read back through a newly opened store, the listing or the file system, so
 * what counts is what was stored. A fork lands in its source's children folder, while an import
 * becomes a top-level session of the workspace named by the file's cwd. The failure cases check
 * that a refused operation leaves no folder behind and does not touch existing sessions.
 */
#include <gtest/gtest.h>

#include "agent/messages/user_message.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_line_parser_error.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/staged_session.hpp"
#include "agent/session/stored_index_files.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using testing::customEntry;
using testing::idsOf;
using testing::libraryFixturePath;
using testing::TemporaryDirectory;
using testing::writeFile;

class SessionForkImportTest : public ::testing::Test {
 protected:
  // Must stay declared before library_, whose initializer uses its path. Destruction runs in
  // reverse, so the library goes first.
  TemporaryDirectory temporary_;
  FileSessionLibrary library_{temporary_.path() / "lib"};

  // A source with two branches: a1 <- a2, and a1 <- b1 <- b2 appended last.
  SessionMetadata makeSource() {
    // Entries are written through a store rather than a manager so that the test can choose their
    // ids. The create result is a temporary, so it is gone before the store opens the same
    // history.
    SessionCreateOptions options;
    options.cwd = "/w";
    auto metadata = library_.create(options).metadata;
    SegmentedAgentHistoryStore store(FileSessionLibrary::agentHistoryRoot(*metadata.filePath),
                                     metadata);
    store.append(customEntry("a1", std::nullopt));
    store.append(customEntry("a2", "a1"));
    // The parent is given by id, so b1 branches off a1 although a2 was appended just before it.
    store.append(customEntry("b1", "a1"));
    store.append(customEntry("b2", "b1"));
    return metadata;
  }

  // Opens the history anew from its path, so assertions see the stored state and not a manager's
  // memory.
  static SegmentedAgentHistoryStore storeOf(const SessionMetadata& metadata) {
    return {FileSessionLibrary::agentHistoryRoot(*metadata.filePath), metadata};
  }

  // The empty filter covers all workspaces. Forks lie below their source and are not counted.
  std::size_t listedCount() { return library_.list({}).sessions.size(); }
};

TEST_F(SessionForkImportTest, ForkCopiesTheChosenEntriesIntoTheSourcesChildren) {
  const auto source = makeSource();
  // With activeBranchOnly the fork gets the path from the root to the entry, so b2 brings a1, b1,
  // b2. Without it the fork gets everything stored up to the entry, so b1 brings a2 as well. With
  // no entry named, the whole history is copied even if the flag is set, and the last entry
  // becomes the leaf.
  const struct {
    std::optional<std::string> entryId;
    bool activeBranchOnly;
    std::vector<std::string> ids;
    std::optional<std::string> leaf;
  } cases[] = {
      {"b2", true, {"a1", "b1", "b2"}, "b2"},
      {"a2", false, {"a1", "a2"}, "a2"},
      {"b1", false, {"a1", "a2", "b1"}, "b1"},
      {std::nullopt, true, {"a1", "a2", "b1", "b2"}, "b2"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.entryId.value_or("none"));
    const auto fork = library_.fork(source, testCase.entryId, {"/target", testCase.activeBranchOnly});
    ASSERT_NE(fork.manager, nullptr);
    // Placement follows the source, not the target cwd: the fork for /target still lies in the
    // folder of the /w session.
    EXPECT_EQ(fs::path(*fork.metadata.filePath).parent_path(),
              fs::path(*source.filePath) / "children");
    EXPECT_TRUE(fs::path(*fork.metadata.filePath).filename().string().ends_with(fork.metadata.id));
    EXPECT_EQ(fork.metadata.parentSessionId, source.id);
    EXPECT_EQ(fork.metadata.originEventId, testCase.entryId);
    EXPECT_EQ(fork.metadata.cwd, "/target");
    auto store = storeOf(fork.metadata);
    EXPECT_EQ(idsOf(store.loadEntries()), testCase.ids);
    EXPECT_EQ(store.currentLeaf(), testCase.leaf);
  }
  // The source must be unchanged after four forks, and the listing must still show it alone.
  EXPECT_EQ(idsOf(storeOf(source).loadEntries()), (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
  EXPECT_EQ(listedCount(), 1U);
}

// A fork through a lost line copies the entries after it under the entry the source's own open
// joins them to, whatever branch was stored just before the line.
TEST_F(SessionForkImportTest, ForkThroughALostLineJoinsAsTheOpenDoes) {
  SessionCreateOptions options;
  options.cwd = "/w";
  const auto source = library_.create(options).metadata;
  const auto historyRoot = FileSessionLibrary::agentHistoryRoot(*source.filePath);
  {
    // a b c d(c) e(d), then back to c: f(c) g(f) h(g); f's line is cut after its parent.
    SegmentedAgentHistoryStore store(historyRoot, source);
    // The store lives in this inner block so that it is closed before the test edits the segment
    // file's bytes.
    std::optional<std::string> parent;
    for (const auto* id : {"a", "b", "c", "d", "e"}) {
      store.append(customEntry(id, parent));
      parent = id;
    }
    // Makes c the leaf again after e was stored. An implementation that joined g to the entry
    // stored just before the lost line would pick e, and the expected lists would differ.
    store.setCurrentLeaf("c");
    parent = "c";
    for (const auto* id : {"f", "g", "h"}) {
      store.append(customEntry(id, parent));
      parent = id;
    }
  }
  // The index tells where the line of f lies: its segment file, the offset there and the length.
  const auto record = history_testing::readStoredIndex(historyRoot).entries.at("f");
  const auto segment = historyRoot / record.segmentPath;
  auto bytes = history_testing::readBytes(segment);
  const auto start = static_cast<std::size_t>(record.byteOffset);
  // The searched text has 14 characters, so adding 15 keeps it and one character more. The parent
  // of f thus stays readable in the damaged line.
  const auto cut = bytes.find("\"parentId\":\"c\"", start) + 15;
  // Erases up to, but not including, the record's last byte. With start 100, length 200 and cut
  // 150 that is 149 bytes, 150 to 298, and byte 299 stays. The index is not adjusted, so records
  // later in this segment now begin earlier than it says.
  bytes.erase(cut, start + static_cast<std::size_t>(record.byteLength) - 1 - cut);
  history_testing::writeBytes(segment, bytes);

  // f is lost, so it appears in no list. ids is everything copied, in stored order; branch is the
  // path to the fork's leaf, which passes from c straight to g.
  const struct {
    std::optional<std::string> entryId;
    bool activeBranchOnly;
    std::vector<std::string> ids;
    std::vector<std::string> branch;
  } cases[] = {
      {"h", true, {"a", "b", "c", "g", "h"}, {"a", "b", "c", "g", "h"}},
      {"g", false, {"a", "b", "c", "d", "e", "g"}, {"a", "b", "c", "g"}},
      {std::nullopt, false, {"a", "b", "c", "d", "e", "g", "h"}, {"a", "b", "c", "g", "h"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.entryId.value_or("none"));
    const auto fork = library_.fork(source, testCase.entryId, {"/w", testCase.activeBranchOnly});
    EXPECT_EQ(idsOf(fork.manager->getEntries()), testCase.ids);
    EXPECT_EQ(idsOf(fork.manager->getBranch(std::nullopt)), testCase.branch);
    // The stored line of g names f as its parent. The copy must carry c instead, or it would point
    // to an entry the fork does not have.
    EXPECT_EQ(fork.manager->getEntry("g")->parentId(), "c");
  }
}

TEST_F(SessionForkImportTest, FailedForkLeavesNothingBehind) {
  const auto source = makeSource();
  // Both ways of choosing entries have to look up the id, and both must report it by name.
  for (const bool activeBranchOnly : {true, false}) {
    try {
      (void)library_.fork(source, std::string("zz"), {"/w", activeBranchOnly});
      ADD_FAILURE() << "expected missingEntry";
    } catch (const AgentHistoryStoreError& error) {
      EXPECT_EQ(error, AgentHistoryStoreError::missingEntry("zz"));
    }
  }
  // Not even the folder that would have held the fork may remain.
  EXPECT_FALSE(fs::exists(fs::path(*source.filePath) / "children"));
  // Without a path there is no source to read and no place for the fork, so the library refuses
  // before any entry matters.
  auto withoutPath = source;
  withoutPath.filePath.reset();
  EXPECT_THROW((void)library_.fork(withoutPath, std::nullopt, {"/w", false}), SessionLibraryError);
}

TEST_F(SessionForkImportTest, ImportStoresTheFileAsANewSession) {
  const auto file = libraryFixturePath("import_three_entries.jsonl");
  const auto imported = library_.importFile(file);
  EXPECT_EQ(imported.metadata.cwd, "/Users/user/proj");
  // The id in the file's header is not taken over, which is what allows the same file to be
  // imported twice below.
  EXPECT_NE(imported.metadata.id, "file-session");
  EXPECT_FALSE(imported.metadata.parentSessionId);
  auto store = storeOf(imported.metadata);
  EXPECT_EQ(idsOf(store.loadEntries()), (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(store.currentLeaf(), "e3");
  const auto listed = library_.list({.cwd = "/Users/user/proj"}).sessions;
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_FALSE(listed[0].parentSessionId) << "an imported session lists as a top-level one";
  const auto again = library_.importFile(file);
  EXPECT_NE(again.metadata.id, imported.metadata.id);
}

// The sidebar shows only sessions without a parent: an import must list as one whatever the
// file it came from is called.
TEST_F(SessionForkImportTest, AnImportListsAsATopLevelSessionWhateverTheFilesName) {
  const auto contents = testing::readFile(libraryFixturePath("import_three_entries.jsonl"));
  // The same content under a lower-case and an upper-case extension, another extension and none at
  // all.
  for (const std::string_view name : {"session.jsonl", "session.JSONL", "exported.txt", "log"}) {
    SCOPED_TRACE(name);
    const auto file = temporary_.path() / "files" / name;
    writeFile(file, contents);
    (void)library_.importFile(file);
  }
  const auto listed = library_.list({.cwd = "/Users/user/proj"});
  // Fatal because the loop below would prove nothing on a short or empty list.
  ASSERT_EQ(listed.sessions.size(), 4U);
  for (const auto& session : listed.sessions) EXPECT_FALSE(session.parentSessionId);
}

// A fork or an import killed midway leaves its hidden folder; the next listing of the workspace
// or opening of the source removes it, but never one that another process is still filling.
TEST_F(SessionForkImportTest, WhatAKilledForkOrImportLeftIsRemovedButNotWhatIsBeingFilled) {
  const auto source = makeSource();
  const auto workspace = FileSessionLibrary::workspaceDirectory("/w", temporary_.path() / "lib");
  const auto children = fs::path(*source.filePath) / "children";
  const std::string name = "20250314_091502_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94";
  // This is an initializer list, which has no indexing, hence begin() and std::next below. The
  // first path lies in the workspace, the second among the source's children, and the two are
  // cleaned up by different calls.
  const auto leftovers = {workspace / ("." + name + ".partial"),
                          children / ("." + name + ".partial")};
  for (const auto& leftover : leftovers) {
    writeFile(leftover / "manifest.json", "{}");
    writeFile(leftover / "agent-history" / "index.json", "{}");
    // The lock file exists but nothing in this test holds it, as after a killed process. Its mere
    // presence must not protect the folder.
    writeFile(leftover.string() + ".lock", "");
  }
  // A lock file alone: the process died after moving its session into place.
  writeFile(workspace / ".20250314_091503_x.partial.lock", "");
  // Plays the part of the process still at work. It has to live until the end of the test, since
  // its folder is expected to survive because the object is in use.
  StagedSession inUse(workspace / "20250314_091504_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a95");
  writeFile(inUse.directory() / "manifest.json", "{}");

  // List first, open second: the other way round, the check that a listing leaves the children
  // alone would have nothing left to look at.
  const auto listed = library_.list({.cwd = "/w"});
  // Just the source: neither the leftovers nor the folder in use count as sessions or give a
  // diagnostic.
  EXPECT_EQ(listed.sessions.size(), 1U);
  EXPECT_TRUE(listed.diagnostics.empty());
  EXPECT_FALSE(fs::exists(*leftovers.begin()));
  EXPECT_FALSE(fs::exists(leftovers.begin()->string() + ".lock"));
  EXPECT_FALSE(fs::exists(workspace / ".20250314_091503_x.partial.lock"));
  EXPECT_TRUE(fs::exists(inUse.directory() / "manifest.json"));
  EXPECT_TRUE(fs::exists(*std::next(leftovers.begin()))) << "a listing never looks among children";

  (void)library_.open(source);
  // Opening the source removes the remaining leftover, while the children folder itself stays.
  EXPECT_FALSE(fs::exists(*std::next(leftovers.begin())));
  EXPECT_TRUE(fs::exists(children));
}

TEST_F(SessionForkImportTest, FailedImportLeavesNothingBehind) {
  const auto directory = temporary_.path() / "files";
  const auto header = std::string(
      R"({"type":"session","id":"f","timestamp":"2025-03-14T09:15:02Z","cwd":"/w"})");
  writeFile(directory / "empty.jsonl", "\n\n\n");
  // Mixes a CRLF line end and a blank line into the file, so both must be tolerated before the
  // parser reaches the line that is not JSON.
  writeFile(directory / "bad.jsonl",
            header + "\r\n" + R"({"type":"custom","id":"e1","timestamp":"2025-03-14T09:15:03Z","customType":"n"})" +
                "\n\nnot json\n");
  // The entry names e9 as its parent, which the file does not contain.
  writeFile(directory / "orphan.jsonl",
            header + "\n" + R"({"type":"custom","id":"e2","parentId":"e9","timestamp":"2025-03-14T09:15:03Z","customType":"n"})" + "\n");
  writeFile(directory / "relative.jsonl",
            R"({"id":"f","timestamp":"2025-03-14T09:15:02Z","cwd":".."})");

  EXPECT_THROW((void)library_.importFile(directory / "empty.jsonl"), SessionLibraryError);
  try {
    (void)library_.importFile(directory / "bad.jsonl");
    ADD_FAILURE() << "expected invalidEntry";
  } catch (const SessionLineParserError& error) {
    EXPECT_EQ(error.kind(), SessionLineParserError::Kind::invalidEntry);
    // Not the line number an editor would show: header, entry and blank line come first, so the
    // bad text is on the fourth line of the file.
    EXPECT_EQ(error.line(), 3);
  }
  EXPECT_THROW((void)library_.importFile(directory / "orphan.jsonl"), AgentHistoryStoreError);
  try {
    (void)library_.importFile(directory / "relative.jsonl");
    ADD_FAILURE() << "expected invalidWorkingDirectory";
  } catch (const SessionLibraryError& error) {
    EXPECT_STREQ(error.what(), "The working directory \"..\" is not an absolute path.");
  }
  // The bad and orphan files name /w as their cwd, so a failed import must also leave no workspace
  // folder for it.
  EXPECT_FALSE(fs::exists(temporary_.path() / "lib" / "__w"));
  EXPECT_EQ(listedCount(), 0U);
}

// The system cuts a path at a NUL: a workspace named from such a cwd would be the workspace of
// the text before it, and cleaning up the failed import would take that whole directory.
TEST_F(SessionForkImportTest, ImportRefusesControlCharactersInTheWorkingDirectory) {
  // The bystander: a session with one message in /w, the directory that a cwd cut at the NUL would
  // lead to. It is checked again after every refused import.
  auto kept = library_.create(testing::inWorkspace("/w"));
  kept.manager->appendMessage(AgentMessage::user(UserMessage{}));
  const auto directory = temporary_.path() / "files";
  const struct {
    const char* escapedCwd;
    const char* shown;
  } cases[] = {
      {R"(/w\u0000x)", R"(/w\u0000x)"},
      {R"(/w\n)", R"(/w\u000a)"},
      {R"(/w\u001f/y)", R"(/w\u001f/y)"},
      {R"(/w\u007f)", R"(/w\u007f)"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.escapedCwd);
    const auto file = directory / "control.jsonl";
    writeFile(
        file,
        std::string(R"({"id":"f","timestamp":"2025-03-14T09:15:02Z","cwd":")") +
            testCase.escapedCwd + "\"}\n" +
            R"({"type":"custom","id":"e1","timestamp":"2025-03-14T09:15:03Z","customType":"n"})" +
            "\n");
    try {
      (void)library_.importFile(file);
      ADD_FAILURE() << "expected invalidWorkingDirectory";
    } catch (const SessionLibraryError& error) {
      EXPECT_EQ(error.kind(), SessionLibraryError::Kind::invalidWorkingDirectory);
      EXPECT_EQ(std::string(error.what()), std::string("The working directory \"") +
                                               testCase.shown + "\" holds a control character.");
    }
    // The folder must still be there and its history must still hold the one message.
    ASSERT_TRUE(fs::exists(*kept.metadata.filePath));
    EXPECT_EQ(library_.open(kept.metadata)->getEntries().size(), 1U);
  }
  EXPECT_EQ(listedCount(), 1U);
  // The length 4 is needed: without it the string would end at the NUL and be the valid path /w.
  testing::expectLibraryError(
      [&] { (void)library_.create(testing::inWorkspace(std::string("/w\0x", 4))); },
      SessionLibraryError::Kind::invalidWorkingDirectory);
  // The cwd of a fork comes from the caller, so it passes the same check. Here the \n is a real
  // newline, not JSON text.
  testing::expectLibraryError(
      [&] {
        (void)library_.fork(kept.metadata, std::nullopt, {"/w\n", false});
      },
      SessionLibraryError::Kind::invalidWorkingDirectory);
  EXPECT_EQ(listedCount(), 1U);
}

// A stored header is read back the same way: listing reports it instead of handing out a cwd
// that would place forks of it elsewhere, and gives the one the session's history was made with.
TEST_F(SessionForkImportTest, StoredHeaderWithControlCharactersIsReported) {
  const auto session = library_.create(testing::inWorkspace("/w")).metadata;
  // Replaces the manifest but keeps the id, so the cwd is what is wrong with it.
  writeFile(fs::path(*session.filePath) / "manifest.json",
            R"({"cwd":"\/w\u0000x","id":")" + session.id +
                R"(","timestamp":"2025-03-14T09:15:02Z","type":"session","version":1})");
  const auto listed = library_.list({});
  // The session stays in the list, and the problem is a warning that carries its path. One bad
  // header must not hide a session.
  ASSERT_EQ(listed.sessions.size(), 1U);
  EXPECT_EQ(listed.sessions[0].cwd, "/w");
  ASSERT_EQ(listed.diagnostics.size(), 1U);
  EXPECT_EQ(listed.diagnostics[0].path, *session.filePath);
  EXPECT_EQ(listed.diagnostics[0].severity, SessionLibraryDiagnosticSeverity::warning);
}

}  // namespace
}  // namespace brivel::agent
