/*
 * Tests a library that keeps sessions on disk, one folder per session, most of them beneath a
 * folder per workspace. Creation writes manifest.json, updateMetadata writes metadata.json, and
 * entries go under agent-history. The fixture gives a test its own temporary root; sessions come
 * from the library's calls or from documents laid by hand, and results are checked through
 * listings and by reading the files. A listing of all workspaces also keeps a cache at the root,
 * so tests that need a session cached first set its document times an hour back.
 */
#include <algorithm>
#include <functional>
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "agent/session/file_session_library.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_listing_cache.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/iso8601.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using testing::customEntry;
using testing::idsOf;
using testing::inWorkspace;
using testing::libraryFixture;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Dereferences the parse result without a check, so it is for literals known to parse. Times are
// in milliseconds: the .750 of the naming test below is part of the value and is dropped by the
// name.
int64_t at(std::string_view iso) { return *platform::parseIso8601(iso); }

// The escaped slash is how the library writes its own manifests, and cwd decodes to "/w". Sessions
// laid from this text all have the id "s", so a listing can hold that id more than once.
constexpr std::string_view kMinimalManifest =
    R"({"cwd":"\/w","id":"s","timestamp":"2025-03-14T09:15:02Z","type":"session","version":1})";

class FileSessionLibraryTest : public ::testing::Test {
 protected:
  // Must name the same folder that library_ is given below; sessions laid by hand would otherwise
  // land where the library does not look.
  fs::path libraryRoot() const { return temporary_.path() / "lib"; }
  // Declared ahead of library_, whose initialiser uses its path: members are built in this order
  // and destroyed in reverse, so the library is gone before its folder is.
  TemporaryDirectory temporary_;
  FileSessionLibrary library_{temporary_.path() / "lib"};

  // A session directory written by hand, as another process or an older build might leave it.
  fs::path storedSession(std::string_view workspace, std::string_view name,
                         std::string_view manifest) {
    // No agent-history folder is laid, so such a session has a manifest alone. The folder is
    // returned for tests that add a metadata.json beside it.
    const auto directory = libraryRoot() / workspace / name;
    writeFile(directory / "manifest.json", manifest);
    return directory;
  }

  void expectLibraryError(const std::function<void()>& operation, SessionLibraryError::Kind kind,
                          std::string_view text) {
    // Compares the whole message, so a change of wording in the library needs a change here as
    // well. The failure is recorded rather than thrown, and so is not taken for the expected
    // error.
    try {
      operation();
      ADD_FAILURE() << "expected a SessionLibraryError";
    } catch (const SessionLibraryError& error) {
      EXPECT_EQ(error.kind(), kind);
      EXPECT_EQ(std::string_view(error.what()), text);
    }
  }

};

TEST(FileSessionLibraryNames, RootNameIsUtcSecondAndLowerCaseUuid) {
  const auto name = FileSessionLibrary::sessionRootName(at("2025-03-14T09:15:02.750Z"),
                                                        "5C0F9D2E-8A41-4B7E-9F3A-2D6C1E7B0A94");
  // The 52 characters are 8 for the date, 6 for the time, 36 for the UUID and two underscores. The
  // 750 milliseconds are cut off rather than rounded up to 03, and the UUID's capitals are
  // lowered.
  EXPECT_EQ(name, "20250314_091502_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94");
  EXPECT_EQ(name.size(), 52U);
  EXPECT_TRUE(FileSessionLibrary::isSessionRootName(name));
  EXPECT_FALSE(FileSessionLibrary::isSessionRootName("20250314_091502_x"));
  EXPECT_FALSE(FileSessionLibrary::isSessionRootName(".."));
}

TEST_F(FileSessionLibraryTest, CreateWritesTheManifestAndAnEmptyHistory) {
  const auto created = library_.create(inWorkspace("/Users/user/proj"));
  const fs::path directory(*created.metadata.filePath);
  EXPECT_EQ(directory.parent_path(), libraryRoot() / "__Users__user__proj");
  const auto name = directory.filename().string();
  EXPECT_EQ(name.size(), 52U);
  EXPECT_TRUE(name.ends_with("_" + created.metadata.id));
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}_\d{6}_[0-9a-f-]{36})")));
  ASSERT_NE(created.manager, nullptr);

  // Doubled braces are fmt's way to write a single one. The comparison is byte for byte: keys in
  // alphabetical order, no spaces, slashes escaped and the time given in whole seconds.
  const auto expected = fmt::format(
      R"({{"cwd":"\/Users\/user\/proj","id":"{}","timestamp":"{}","type":"session","version":1}})",
      created.metadata.id, platform::formatIso8601Seconds(created.metadata.createdAt));
  EXPECT_EQ(readFile(directory / "manifest.json"), expected);
  EXPECT_TRUE(fs::is_directory(directory / "agent-history"));
  EXPECT_FALSE(fs::exists(directory / "metadata.json"));
  EXPECT_FALSE(created.metadata.name);
  EXPECT_TRUE(created.metadata.tags.empty());
}

TEST_F(FileSessionLibraryTest, CreateAttachesChildrenOnlyToAnAbsoluteStoredParent) {
  const auto parent = library_.create(inWorkspace("/w"));
  SessionCreateOptions childOptions;
  childOptions.cwd = "/other";
  childOptions.originSessionId = parent.metadata.id;
  childOptions.originEventId = "a1b2c3d4";
  childOptions.parentSessionPath = parent.metadata.filePath;
  const auto child = library_.create(childOptions);
  EXPECT_EQ(fs::path(*child.metadata.filePath).parent_path(),
            fs::path(*parent.metadata.filePath) / "children");
  EXPECT_EQ(child.metadata.parentSessionId, parent.metadata.id);
  EXPECT_EQ(child.metadata.originEventId, "a1b2c3d4");

  // A relative path and an absolute one with no session behind it. Both sessions fall back to the
  // workspace folder of their own cwd, yet the manifest still has a parentSession member.
  const std::string unattached[] = {"relative/path", (libraryRoot() / "nowhere").string()};
  for (const auto& parentPath : unattached) {
    SCOPED_TRACE(parentPath);
    const auto created = library_.create(inWorkspace("/w", parentPath));
    EXPECT_EQ(fs::path(*created.metadata.filePath).parent_path(), libraryRoot() / "__w");
    EXPECT_NE(readFile(fs::path(*created.metadata.filePath) / "manifest.json")
                  .find(R"("parentSession":)"),
              std::string::npos);
  }
  const auto listed = library_.list({});
  // The parent and the two unattached sessions. The child lies in the parent's children folder,
  // which a listing does not go into.
  EXPECT_EQ(listed.sessions.size(), 3U);
  EXPECT_TRUE(std::none_of(listed.sessions.begin(), listed.sessions.end(),
                           [&](const auto& session) { return session.id == child.metadata.id; }));
}

TEST_F(FileSessionLibraryTest, OpenLoadsStoredEntriesAndRefusesVanishedSessions) {
  auto created = library_.create(inWorkspace("/w"));
  // Lets go of the session before a second store opens the same history. The block below then
  // closes that store in turn, so that open reads what it left on disk.
  created.manager.reset();
  {
    SegmentedAgentHistoryStore store(
        FileSessionLibrary::agentHistoryRoot(*created.metadata.filePath), created.metadata);
    store.append(customEntry("e1", std::nullopt));
  }
  EXPECT_NE(library_.open(created.metadata), nullptr);

  auto withoutPath = created.metadata;
  withoutPath.filePath.reset();
  expectLibraryError([&] { (void)library_.open(withoutPath); },
                     SessionLibraryError::Kind::missingFilePath,
                     "The session has no location on disk.");

  // The folder and its history are still there, but without a manifest it no longer counts as a
  // session to open. Removing the folder as well must give the same error, and the refused open
  // must not make the folder again.
  fs::remove(fs::path(*created.metadata.filePath) / "manifest.json");
  const auto gone = fmt::format("The session at {} no longer exists.", *created.metadata.filePath);
  expectLibraryError([&] { (void)library_.open(created.metadata); },
                     SessionLibraryError::Kind::sessionNotFound, gone);
  fs::remove_all(*created.metadata.filePath);
  expectLibraryError([&] { (void)library_.open(created.metadata); },
                     SessionLibraryError::Kind::sessionNotFound, gone);
  EXPECT_FALSE(fs::exists(*created.metadata.filePath));
}

TEST_F(FileSessionLibraryTest, ListingOfMissingPlacesIsEmpty) {
  // Equality with a default result rules out diagnostics as well as sessions: a place that does
  // not exist is not an error.
  EXPECT_EQ(library_.list({}), SessionListResult{});
  fs::create_directories(libraryRoot());
  EXPECT_EQ(library_.list({.cwd = "/nowhere"}), SessionListResult{});
}

TEST_F(FileSessionLibraryTest, ListingSkipsWhatIsNoSessionAndReportsWhatIsUnreadable) {
  const auto good = library_.create(inWorkspace("/w"));
  const auto workspace = libraryRoot() / "__w";
  fs::create_directories(workspace / "20250101_000000_no-manifest");
  fs::create_directories(workspace / ".hidden");
  writeFile(workspace / "plain.txt", "x");
  writeFile(libraryRoot() / "stray.txt", "x");
  storedSession("__w", "20250101_000001_bad-metadata", kMinimalManifest);
  writeFile(workspace / "20250101_000001_bad-metadata" / "metadata.json", R"({"tags":[]})");
  storedSession(".dotted", "20250101_000002_s", kMinimalManifest);
  storedSession(".trash", "20250101_000003_s", kMinimalManifest);

  const auto result = library_.list({});
  std::vector<std::string> ids;
  for (const auto& session : result.sessions) ids.push_back(session.id);
  std::sort(ids.begin(), ids.end());
  // One "s" is the session with unreadable metadata, which stays listed with a warning. The other
  // lies under .dotted: a workspace folder may start with a dot, but .trash is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{good.metadata.id, "s", "s"}));

  std::vector<SessionLibraryDiagnostic> diagnostics = result.diagnostics;
  for (auto& diagnostic : diagnostics) {
    // The wording of a reason is not pinned, only that there is one. Emptying it lets the whole
    // diagnostics be compared, and sorting by path removes any dependence on the order they were
    // met in.
    EXPECT_FALSE(diagnostic.reason.empty());
    diagnostic.reason.clear();
  }
  std::sort(diagnostics.begin(), diagnostics.end(),
            [](const auto& left, const auto& right) { return left.path < right.path; });
  EXPECT_EQ(diagnostics, (std::vector<SessionLibraryDiagnostic>{
                             {SessionLibraryDiagnosticSeverity::error, "read session manifest",
                              (workspace / "20250101_000000_no-manifest").string(), ""},
                             {SessionLibraryDiagnosticSeverity::warning, "read session metadata",
                              (workspace / "20250101_000001_bad-metadata").string(), ""}}));
}

TEST_F(FileSessionLibraryTest, ListingReportsWorkspacesThatCannotBeListed) {
  // A plain file stands where the workspace folder belongs. Unlike a missing folder, which lists
  // as empty, that is reported, with the path of the file.
  writeFile(libraryRoot() / "__w", "file");
  const auto result = library_.list({.cwd = "/w"});
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0].operation, "list session roots");
  EXPECT_EQ(result.diagnostics[0].path, (libraryRoot() / "__w").string());
}

TEST_F(FileSessionLibraryTest, ListingIsNewestFirstAndStableWithinASecond) {
  storedSession("__w", "a",
                R"({"cwd":"/w","id":"old","timestamp":"2025-03-14T09:15:02Z","type":"session"})");
  storedSession("__w", "b",
                R"({"cwd":"/w","id":"new","timestamp":"2025-03-15T09:15:02Z","type":"session"})");
  const auto first = library_.create(inWorkspace("/w"));
  const auto second = library_.create(inWorkspace("/w"));
  const auto sessions = library_.list({.cwd = "/w"}).sessions;
  ASSERT_EQ(sessions.size(), 4U);
  EXPECT_EQ(sessions[2].id, "new");
  EXPECT_EQ(sessions[3].id, "old");
  // The two may have been created within the same second, and listed times are whole seconds, as
  // the next check shows. Their order is therefore not asserted by id, only that the time does not
  // increase.
  EXPECT_GE(sessions[0].createdAt, sessions[1].createdAt);
  EXPECT_EQ(sessions[0].createdAt % 1000, 0);
}

TEST_F(FileSessionLibraryTest, ListingOfAWorkspaceGivesOnlyThatExactCwd) {
  const auto mine = library_.create(inWorkspace("/Users/me/p"));
  (void)library_.create(inWorkspace("/Users/me/p/"));
  (void)library_.create(inWorkspace("/Users:me/p"));
  // A record whose directory name matches but whose stored cwd differs is someone else's.
  storedSession("__Users__me__p", "20250101_000000_x",
                R"({"cwd":"/elsewhere","id":"x","timestamp":"2025-03-14T09:15:02Z"})");
  const auto sessions = library_.list({.cwd = "/Users/me/p"}).sessions;
  ASSERT_EQ(sessions.size(), 1U);
  EXPECT_EQ(sessions[0].id, mine.metadata.id);
  // The near misses and the record with the foreign cwd are all still found here: asking for a
  // workspace filters by the stored cwd as exact text, so a trailing slash makes another
  // workspace.
  EXPECT_EQ(library_.list({}).sessions.size(), 4U);
}

// The listing reads thousands of documents by a path of its own; whatever lies where a document
// should be, it gives the session or a diagnostic for it, and never waits.
TEST_F(FileSessionLibraryTest, ListingReadsEveryKindOfFileWhereADocumentShouldBe) {
  // The length of this value is checked after listing, so a manifest cut off at the end of a read
  // buffer would show.
  const std::string longName(20'000, 'n');
  const auto longManifest = fmt::format(
      R"({{"cwd":"\/w","id":"s","originEventId":"{}","timestamp":"2025-03-14T09:15:02Z"}})",
      longName);
  const auto elsewhere = temporary_.path() / "elsewhere.json";
  writeFile(elsewhere, kMinimalManifest);
  const struct {
    const char* name;
    std::function<void(const fs::path& directory)> lay;
    bool isListed;
  } cases[] = {
      {"a manifest longer than one read",
       [&](const fs::path& directory) { writeFile(directory / "manifest.json", longManifest); },
       true},
      {"a manifest linked from elsewhere",
       [&](const fs::path& directory) {
         fs::create_directories(directory);
         fs::create_symlink(elsewhere, directory / "manifest.json");
       },
       true},
      {"an empty manifest",
       [](const fs::path& directory) { writeFile(directory / "manifest.json", ""); }, false},
      {"a folder as the manifest",
       [](const fs::path& directory) { fs::create_directories(directory / "manifest.json"); },
       false},
      {"a pipe as the manifest",
       [](const fs::path& directory) {
         fs::create_directories(directory);
         // Opening a pipe for reading normally blocks until a writer comes, and none does here. A
         // listing that opened it plainly would hang the test rather than fail it.
         ASSERT_EQ(::mkfifo((directory / "manifest.json").c_str(), 0600), 0);
       },
       false},
      {"a pipe as the metadata",
       [](const fs::path& directory) {
         // The manifest is sound here, yet the session is not listed. Metadata that is a file with
         // damaged contents is treated more mildly further down: there the session stays, with a
         // warning.
         writeFile(directory / "manifest.json", kMinimalManifest);
         ASSERT_EQ(::mkfifo((directory / "metadata.json").c_str(), 0600), 0);
       },
       false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    fs::remove_all(libraryRoot());
    const auto directory = libraryRoot() / "__w" / "20250314_091502_s";
    testCase.lay(directory);
    const auto result = library_.list({});
    if (testCase.isListed) {
      ASSERT_EQ(result.sessions.size(), 1U);
      EXPECT_TRUE(result.diagnostics.empty());
      EXPECT_EQ(result.sessions[0].id, "s");
      // The name is a plain char pointer, so one side is made a string_view to compare text
      // instead of addresses. The other listed case stores no originEventId and counts as 0.
      EXPECT_EQ(result.sessions[0].originEventId.value_or("").size(),
                testCase.name == std::string_view("a manifest longer than one read")
                    ? longName.size()
                    : 0U);
    } else {
      EXPECT_TRUE(result.sessions.empty());
      ASSERT_EQ(result.diagnostics.size(), 1U);
      EXPECT_EQ(result.diagnostics[0].path, directory.string());
    }
  }
}

// Sessions of many workspaces, read side by side, come newest first across them all.
TEST_F(FileSessionLibraryTest, ListingOrdersSessionsAcrossWorkspaces) {
  const auto manifest = [](std::string_view cwd, std::string_view id, std::string_view time) {
    return fmt::format(R"({{"cwd":"{}","id":"{}","timestamp":"{}"}})", cwd, id, time);
  };
  for (int workspace = 0; workspace < 6; ++workspace) {
    const auto cwd = fmt::format("/w{}", workspace);
    for (int session = 0; session < 3; ++session) {
      // Every workspace's sessions fall between those of the others.
      const auto id = fmt::format("s{}-{}", session, workspace);
      // Minutes come from the session number and seconds from the workspace number, so s1-4 is at
      // 09:01:04, between s1-3 and s1-5 of other workspaces. Listing one workspace after another
      // would give the wrong order.
      storedSession(
          fmt::format("__w{}", workspace), id,
          manifest(cwd, id, fmt::format("2025-03-14T09:{:02}:{:02}Z", session, workspace)));
    }
  }
  const auto sessionIds = [](const std::vector<SessionMetadata>& sessions) {
    std::vector<std::string> ids;
    for (const auto& session : sessions) ids.push_back(session.id);
    return ids;
  };
  const auto ids = sessionIds(library_.list({}).sessions);
  ASSERT_EQ(ids.size(), 18U);
  for (std::size_t index = 0; index < ids.size(); ++index) {
    // Newest first means the highest minute, then the highest second. Index 7 gives 2 - 7/6 = 1
    // and 5 - 7%6 = 4, so s1-4 is expected there.
    EXPECT_EQ(ids[index], fmt::format("s{}-{}", 2 - index / 6, 5 - index % 6)) << index;
  }
  EXPECT_EQ(sessionIds(library_.list({.cwd = "/w3"}).sessions),
            (std::vector<std::string>{"s2-3", "s1-3", "s0-3"}));
}

TEST_F(FileSessionLibraryTest, StoredDocumentsAssembleTheRecord) {
  const auto directory = storedSession(
      "__Users__user__proj", "20250314_092000_7a1b2c3d-0000-4000-8000-000000000001",
      libraryFixture("manifest_child.json"));
  writeFile(directory / "metadata.json", libraryFixture("metadata_full.json"));
  const auto sessions = library_.list({.cwd = "/Users/user/proj"}).sessions;
  ASSERT_EQ(sessions.size(), 1U);
  const auto& session = sessions[0];
  EXPECT_EQ(session.id, "7a1b2c3d-0000-4000-8000-000000000001");
  EXPECT_EQ(session.createdAt, *platform::parseIso8601("2025-03-14T09:20:00Z"));
  EXPECT_EQ(session.parentSessionId, "5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94");
  EXPECT_EQ(session.originEventId, "a1b2c3d4");
  EXPECT_EQ(session.filePath, directory.string());
  EXPECT_EQ(session.name, "Parser work");
  EXPECT_EQ(session.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(session.starred);
  EXPECT_EQ(session.reasoning, ReasoningLevel::high);
  EXPECT_EQ(session.route, "anthropic/claude-sonnet");
}

TEST_F(FileSessionLibraryTest, ParentIdComesFromTheParentPathWhenNoOriginIsStored) {
  // The id is the last component of the path, taken whole with its date and time, and only when it
  // has the shape of a session folder name. A trailing slash is passed over; "20250101_000000_x"
  // is refused because x is not a UUID.
  const struct {
    std::string_view parentSession;
    std::optional<std::string> parentId;
  } cases[] = {
      {"/lib/w/20250101_000000_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94",
       "20250101_000000_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94"},
      {"/lib/w/20250101_000000_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94/",
       "20250101_000000_5c0f9d2e-8a41-4b7e-9f3a-2d6c1e7b0a94"},
      {"/lib/w/..", std::nullopt},
      // A file an import read from is no session, whatever its name.
      {"/home/u/exported/session.jsonl", std::nullopt},
      {"/home/u/exported/session.JSONL", std::nullopt},
      {"/home/u/exported/exported.txt", std::nullopt},
      {"/home/u/exported/20250101_000000_x", std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.parentSession);
    TemporaryDirectory temporary;
    FileSessionLibrary library(temporary.path());
    writeFile(temporary.path() / "__w" / "s" / "manifest.json",
              fmt::format(R"({{"cwd":"/w","id":"s","timestamp":"2025-03-14T09:15:02Z",)"
                          R"("parentSession":"{}"}})",
                          testCase.parentSession));
    const auto sessions = library.list({}).sessions;
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].parentSessionId, testCase.parentId);
  }
}

TEST_F(FileSessionLibraryTest, UpdateMetadataRewritesTheDocumentWhole) {
  const auto created = library_.create(inWorkspace("/w"));
  auto metadata = created.metadata;
  metadata.name = "X";
  metadata.pinned = true;
  metadata.tags = {"t"};
  // A session's cwd belongs to its manifest, which updateMetadata does not rewrite: the change is
  // dropped without an error and the listing still gives "/w".
  metadata.cwd = "/ignored";
  library_.updateMetadata(metadata);
  EXPECT_EQ(readFile(fs::path(*metadata.filePath) / "metadata.json"),
            libraryFixture("metadata_named.json"));
  const auto listed = library_.list({.cwd = "/w"}).sessions;
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].name, "X");
  EXPECT_TRUE(listed[0].pinned);
  EXPECT_EQ(listed[0].cwd, "/w");

  // The cleared name must disappear from the document. Because the document is written whole and
  // not merged into the old one, no former value is carried over.
  metadata.name.reset();
  metadata.tags.clear();
  library_.updateMetadata(metadata);
  EXPECT_FALSE(library_.list({.cwd = "/w"}).sessions[0].name);
}

// Conversations are the user's alone: whatever the umask, every folder a session stores is
// 0700 and every file 0600, and a session stored wider by an earlier version is narrowed when
// it opens.
TEST_F(FileSessionLibraryTest, EverythingASessionStoresIsPrivateToTheUser) {
  // Under 022 files and folders made with the usual modes would come out as 0644 and 0755, so the
  // checks pass only if the library asks for narrower ones. The umask is shared by the process and
  // is restored at the end.
  const auto previousUmask = ::umask(022);
  auto created = library_.create(inWorkspace("/w"));
  created.manager->appendCustomEntry("note", std::nullopt);
  auto metadata = created.metadata;
  metadata.name = "X";
  library_.updateMetadata(metadata);
  created.manager.reset();
  const fs::path session(*created.metadata.filePath);
  const auto modesUnder = [&] {
    std::vector<std::pair<std::string, unsigned>> modes;
    const auto add = [&](const fs::path& path) {
      // lstat reads the entry itself and does not follow a link, and the mask 0777 leaves the
      // permission bits without the file type.
      struct stat status {};
      EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
      modes.emplace_back(path.lexically_relative(libraryRoot()).string(), status.st_mode & 0777);
    };
    // The recursive iterator yields what lies inside the session, so the session folder and the
    // workspace folder above it have to be added by hand.
    add(session.parent_path());
    add(session);
    for (const auto& item : fs::recursive_directory_iterator(session)) add(item.path());
    std::sort(modes.begin(), modes.end());
    return modes;
  };
  const auto expectPrivate = [&](const std::vector<std::pair<std::string, unsigned>>& modes) {
    EXPECT_GE(modes.size(), 7U);  // workspace, session, two documents, history and its files
    for (const auto& [path, mode] : modes) {
      SCOPED_TRACE(path);
      EXPECT_EQ(mode, fs::is_directory(libraryRoot() / path) ? 0700U : 0600U);
    }
  };
  expectPrivate(modesUnder());

  // As an earlier version left it: folders 0755, files 0644.
  for (const auto& [path, mode] : modesUnder()) {
    // The mode tells folders from files here, which holds because expectPrivate has just checked
    // for 0700 on folders and 0600 on files. Paths are relative to the root and are joined to it
    // again.
    fs::permissions(libraryRoot() / path,
                    mode == 0700U ? fs::perms(0755) : fs::perms(0644));
  }
  EXPECT_NE(library_.open(created.metadata), nullptr);
  expectPrivate(modesUnder());
  ::umask(previousUmask);
}

// A root an earlier version left wide is narrowed when a library opens it, before any of its
// sessions opens: a folder of the root's closes them all to other users.
TEST_F(FileSessionLibraryTest, TheSessionsRootIsNarrowedWhenALibraryOpensIt) {
  const auto created = library_.create(inWorkspace("/w"));
  fs::permissions(libraryRoot(), fs::perms(0755));
  const FileSessionLibrary reopened(libraryRoot());
  struct stat status {};
  ASSERT_EQ(::lstat(libraryRoot().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
}

TEST_F(FileSessionLibraryTest, UpdateMetadataRefusesWhatIsNoStoredSession) {
  auto metadata = library_.create(inWorkspace("/w")).metadata;
  auto withoutPath = metadata;
  withoutPath.filePath.reset();
  expectLibraryError([&] { library_.updateMetadata(withoutPath); },
                     SessionLibraryError::Kind::missingFilePath,
                     "The session has no location on disk.");
  fs::remove(fs::path(*metadata.filePath) / "manifest.json");
  // The folder is still there and only the manifest is gone. Updating reports emptySource for
  // this, where open reports sessionNotFound.
  expectLibraryError([&] { library_.updateMetadata(metadata); },
                     SessionLibraryError::Kind::emptySource,
                     "The session source is empty or missing.");
}

TEST_F(FileSessionLibraryTest, SoftDeleteMovesTheSessionIntoTheTrash) {
  const auto created = library_.create(inWorkspace("/w"));
  library_.deleteSession(created.metadata, false);
  EXPECT_FALSE(fs::exists(*created.metadata.filePath));
  EXPECT_TRUE(library_.list({}).sessions.empty());
  std::vector<fs::path> trashed;
  for (const auto& entry : fs::directory_iterator(libraryRoot() / ".trash")) {
    trashed.push_back(entry.path());
  }
  ASSERT_EQ(trashed.size(), 1U);
  const auto name = trashed[0].filename().string();
  const auto prefix = fs::path(*created.metadata.filePath).filename().string() + "_";
  EXPECT_TRUE(name.starts_with(prefix));
  // The suffix is a UTC time with dashes in place of the colons, as in 2025-03-14T09-15-02Z,
  // appended to the session folder's own name.
  EXPECT_TRUE(std::regex_match(name.substr(prefix.size()),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}Z)")));
  EXPECT_TRUE(fs::exists(trashed[0] / "manifest.json"));

  // The path still has the shape of a session of this library, so it is not refused as
  // outsideLibrary; the missing folder comes out as a file system error, in both modes of
  // deletion.
  EXPECT_THROW(library_.deleteSession(created.metadata, false), fs::filesystem_error);
  EXPECT_THROW(library_.deleteSession(created.metadata, true), fs::filesystem_error);
}

TEST_F(FileSessionLibraryTest, HardDeleteErasesAndMissingPathIsNoOp) {
  const auto created = library_.create(inWorkspace("/w"));
  auto withoutPath = created.metadata;
  withoutPath.filePath.reset();
  // Without a path there is nothing to act on, and both modes return quietly, unlike open and
  // updateMetadata, which throw missingFilePath.
  library_.deleteSession(withoutPath, true);
  library_.deleteSession(withoutPath, false);
  EXPECT_EQ(library_.list({}).sessions.size(), 1U);
  library_.deleteSession(created.metadata, true);
  EXPECT_FALSE(fs::exists(*created.metadata.filePath));
  EXPECT_FALSE(fs::exists(libraryRoot() / ".trash"));
}

TEST_F(FileSessionLibraryTest, DeleteAndUpdateActOnlyOnSessionDirectoriesOfTheRoot) {
  const auto created = library_.create(inWorkspace("/w"));
  const auto sessionPath = *created.metadata.filePath;
  // Deletion can erase a whole tree, so the path has to be plainly a session folder. The third
  // entry would climb to the folder above the root. The fourth leads to the real session but goes
  // through "..", and is refused all the same.
  const std::string refused[] = {
      libraryRoot().string(),
      (libraryRoot() / "__w").string(),
      sessionPath + "/../../..",
      (libraryRoot() / ".." / "lib" / "__w" / fs::path(sessionPath).filename()).string(),
      (libraryRoot() / "__w" / "not-a-session").string(),
      (libraryRoot() / ".trash" / fs::path(sessionPath).filename()).string(),
      "/tmp",
      "relative/" + fs::path(sessionPath).filename().string(),
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    auto metadata = created.metadata;
    metadata.filePath = path;
    const auto text = fmt::format("The path {} is not a session directory of this library.", path);
    expectLibraryError([&] { library_.deleteSession(metadata, true); },
                       SessionLibraryError::Kind::outsideLibrary, text);
    expectLibraryError([&] { library_.updateMetadata(metadata); },
                       SessionLibraryError::Kind::outsideLibrary, text);
  }
  EXPECT_TRUE(fs::exists(sessionPath + "/manifest.json"));

  auto trailing = created.metadata;
  trailing.filePath = sessionPath + "/";
  library_.updateMetadata(trailing);
  EXPECT_TRUE(fs::exists(sessionPath + "/metadata.json"));
}

// A directory name may hold 255 bytes; a deep workspace path encodes to more than that.
TEST_F(FileSessionLibraryTest, LongWorkspacePathsStillGetADirectoryOfTheirOwn) {
  // Encodes to 2+200+2+100 = 304 bytes. The sibling differs in its last character alone, beyond
  // what a name cut to 255 bytes can keep, and is still to be listed apart.
  const auto deep = "/" + std::string(200, 'a') + "/" + std::string(100, 'b');
  const auto sibling = deep.substr(0, deep.size() - 1) + "c";
  // Two-byte characters around the cut, which must not split one.
  std::string accented = "/" + std::string(120, 'a') + "/" + std::string(113, 'x');
  // The character takes two bytes in UTF-8. With two underscores for a slash, the name has
  // 2+120+2+113 = 237 bytes before the first accent and 277 in all, so the limit of 255 falls
  // among the accents.
  for (int count = 0; count < 20; ++count) accented += "\u00e9";
  for (const auto& cwd : {deep, sibling, accented}) {
    SCOPED_TRACE(cwd);
    const auto created = library_.create(inWorkspace(cwd));
    const auto workspace = fs::path(*created.metadata.filePath).parent_path();
    EXPECT_EQ(workspace.parent_path(), library_.root());
    EXPECT_LE(workspace.filename().string().size(), 255U);
    EXPECT_TRUE(workspace.filename().string().starts_with("__" + std::string(100, 'a')));
    const auto name = workspace.filename().string();
    // 0xC3 is the first byte of the accented character, so finding it just before the last 17
    // bytes would mean a character cut in half. Without the cast, a signed char would be negative
    // there and the check could not fail.
    EXPECT_NE(static_cast<unsigned char>(name[name.size() - 18]), 0xC3);
    const auto listed = library_.list({.cwd = cwd}).sessions;
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].id, created.metadata.id);
  }
  EXPECT_EQ(library_.list({}).sessions.size(), 3U);
  EXPECT_EQ(FileSessionLibrary::workspaceDirectory("/Users/user/proj", "/lib"),
            fs::path("/lib/__Users__user__proj"));
  // Encodes to 2+252 = 254 bytes, which is within the limit, so the name stays as it is and gets
  // nothing added.
  const auto fits = "/" + std::string(252, 'a');
  EXPECT_EQ(FileSessionLibrary::workspaceDirectory(fits, "/lib").filename(), "__" + fits.substr(1));
}

namespace listing_cache {

// Sets the times of a session's documents an hour back, as if neither had been written since.
void settle(const std::string& directory) {
  // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time, 3600 seconds before now. The fatal check below leaves this helper, not the
  // test that called it.
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  for (const auto* document : {"manifest.json", "metadata.json"}) {
    const auto path = fs::path(directory) / document;
    if (!fs::exists(path)) continue;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

std::vector<std::string> titlesOf(const SessionListResult& result) {
  std::vector<std::string> titles;
  // A dash stands for a session without a name. Titles are sorted because sessions made within one
  // second have no order that a test could rely on.
  for (const auto& session : result.sessions) titles.push_back(session.name.value_or("-"));
  std::sort(titles.begin(), titles.end());
  return titles;
}

}  // namespace listing_cache

TEST_F(FileSessionLibraryTest, ListingThroughTheCacheGivesWhatTheDocumentsHold) {
  using listing_cache::titlesOf;
  auto first = library_.create(inWorkspace("/w"));
  auto second = library_.create(inWorkspace("/v"));
  first.metadata.name = "First";
  library_.updateMetadata(first.metadata);
  second.metadata.name = "Second";
  library_.updateMetadata(second.metadata);
  listing_cache::settle(*first.metadata.filePath);
  listing_cache::settle(*second.metadata.filePath);
  const auto cacheFile = libraryRoot() / ".listing-cache";

  // A listing of one workspace neither reads nor leaves the cache.
  EXPECT_EQ(library_.list({.cwd = "/w"}).sessions.size(), 1U);
  EXPECT_FALSE(fs::exists(cacheFile));
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"First", "Second"}));
  ASSERT_TRUE(fs::exists(cacheFile));
  EXPECT_EQ(fs::status(cacheFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(SessionListingCache::decode(readFile(cacheFile)).size(), 2U);

  // Written in place, a document leaves its name and its directory as they were: the listing
  // gives what it holds now, also once its time is set back to what it was.
  const auto document = fs::path(*first.metadata.filePath) / "metadata.json";
  writeFile(document, std::regex_replace(readFile(document), std::regex("First"), "In place"));
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"In place", "Second"}));
  listing_cache::settle(*first.metadata.filePath);
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"In place", "Second"}));
  // A document first written after the listing that kept its session shows at once too.
  listing_cache::settle(*second.metadata.filePath);
  const auto secondDocument = fs::path(*second.metadata.filePath) / "metadata.json";
  fs::remove(secondDocument);
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"-", "In place"}));
  // Listed twice on purpose: the first listing finds the document gone, and the second must say
  // the same from whatever the first one left in the cache.
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"-", "In place"}));
  second.metadata.name = "Back";
  library_.updateMetadata(second.metadata);
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"Back", "In place"}));

  // The library writes by renaming a new document over the old: the change shows at once.
  first.metadata.name = "Renamed";
  library_.updateMetadata(first.metadata);
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"Back", "Renamed"}));

  // A session moved to the trash leaves the listing, the cache with it.
  library_.deleteSession(second.metadata, false);
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"Renamed"}));
  EXPECT_EQ(titlesOf(library_.list({})), (std::vector<std::string>{"Renamed"}));
}

// A document changed within the file system clock's tick may change again without a new stamp:
// such a session is read from its files until it has settled.
TEST_F(FileSessionLibraryTest, ListingReadsARecentlyChangedSessionFromItsFiles) {
  auto session = library_.create(inWorkspace("/w"));
  session.metadata.name = "Before";
  library_.updateMetadata(session.metadata);
  EXPECT_EQ(listing_cache::titlesOf(library_.list({})), (std::vector<std::string>{"Before"}));
  const auto document = fs::path(*session.metadata.filePath) / "metadata.json";
  writeFile(document, std::regex_replace(readFile(document), std::regex("Before"), "After"));
  EXPECT_EQ(listing_cache::titlesOf(library_.list({})), (std::vector<std::string>{"After"}));
}

TEST_F(FileSessionLibraryTest, ADamagedOrForeignCacheIsReadAsNoneAndReplaced) {
  auto session = library_.create(inWorkspace("/w"));
  session.metadata.name = "Kept";
  library_.updateMetadata(session.metadata);
  listing_cache::settle(*session.metadata.filePath);
  const auto cacheFile = libraryRoot() / ".listing-cache";
  for (const std::string_view damage : {"not a cache", "brivel session listing 1\n12345678"}) {
    writeFile(cacheFile, damage);
    EXPECT_EQ(listing_cache::titlesOf(library_.list({})), (std::vector<std::string>{"Kept"}));
    EXPECT_NE(readFile(cacheFile), damage);
  }
  // A cache the library cannot read is no error either.
  fs::remove(cacheFile);
  // A folder at the cache's name can be neither read as a cache nor replaced by renaming a file
  // over it; the listing works from the documents and adds no diagnostic.
  fs::create_directory(cacheFile);
  const auto listed = library_.list({});
  EXPECT_EQ(listing_cache::titlesOf(listed), (std::vector<std::string>{"Kept"}));
  EXPECT_TRUE(listed.diagnostics.empty());
}


// A listing holds a workspace's folder open only while it reads from it: a library of more
// workspaces than the process may keep files open still lists them all.
TEST_F(FileSessionLibraryTest, ListingManyWorkspacesHoldsFewFoldersOpen) {
  constexpr int kWorkspaces = 300;
  for (int index = 0; index < kWorkspaces; ++index) {
    const auto manifest = fmt::format(
        R"({{"cwd":"\/w{}","id":"s{}","timestamp":"2025-03-14T09:15:02Z","type":"session",)"
        R"("version":1}})",
        index, index);
    storedSession(fmt::format("__w{}", index),
                  fmt::format("20250314_091502_{:08x}-0000-4000-8000-000000000000", index),
                  manifest);
  }
  std::size_t open = 0;
  // Counts the descriptors already in use, so that the limit below is relative to them. It leaves
  // room for about 100 more, a third of the 300 workspace folders.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = open + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const auto listed = library_.list({});
  // Put back before the results are checked, so that a failing expectation does not leave the
  // lowered limit to later tests.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(listed.sessions.size(), static_cast<std::size_t>(kWorkspaces));
  EXPECT_TRUE(listed.diagnostics.empty());
}

// A damaged document hides no session whose history is whole: the listing gives what can still
// be read, with a warning, the same through the cache, and leaves the document as it found it
// until the session's details are next changed.
TEST_F(FileSessionLibraryTest, ADamagedDocumentLeavesTheSessionListed) {
  using Damage = std::function<void(const fs::path& directory)>;
  // The closure copies the views, not the text, so arguments must outlive it, as literals do. The
  // first match alone is replaced, and a missing one is recorded as a failure, since the row would
  // otherwise run on an undamaged document.
  const auto edit = [](std::string_view document, std::string_view from, std::string_view to) {
    return [=](const fs::path& directory) {
      const auto path = directory / document;
      auto bytes = readFile(path);
      const auto at = bytes.find(from);
      ASSERT_NE(at, std::string::npos) << bytes;
      writeFile(path, bytes.replace(at, from.size(), to));
    };
  };
  const auto cutAt = [](std::string_view document, std::string_view mark) {
    return [=](const fs::path& directory) {
      const auto path = directory / document;
      const auto bytes = readFile(path);
      const auto at = bytes.find(mark);
      ASSERT_NE(at, std::string::npos) << bytes;
      // Keeps three characters of the mark: "title" with its quotes is cut to a quote and ti,
      // which leaves the JSON broken off inside a key.
      writeFile(path, bytes.substr(0, at + 3));
    };
  };
  const auto empty = [](std::string_view document) {
    return [=](const fs::path& directory) { writeFile(directory / document, ""); };
  };
  // What can still be read is kept value by value: a flag of the wrong kind falls back to false
  // beside a sound title, a bad byte becomes U+FFFD, and with the manifest emptied the record is
  // still completed, as long as the history's manifest names this session.
  const struct {
    const char* name;
    Damage damage;
    const char* operation;  // of the warning; null when the session is not listed
    std::optional<std::string> title;
    bool isPinned;
    std::vector<std::string> tags;
  } cases[] = {
      {"metadata cut short inside its title",
       cutAt("metadata.json", "\"title\""),
       "read session metadata",
       std::nullopt,
       true,
       {"work"}},
      {"metadata emptied",
       empty("metadata.json"),
       "read session metadata",
       std::nullopt,
       false,
       {}},
      {"a title with a byte that is no UTF-8",
       edit("metadata.json", "Plans", "Pl\xffns"),
       "read session metadata",
       "Pl\uFFFDns",
       true,
       {"work"}},
      {"a title with an escape that is no character",
       edit("metadata.json", "Plans", "Pl\\ud800ns"),
       "read session metadata",
       "Pl\uFFFDns",
       true,
       {"work"}},
      {"a flag of the wrong kind",
       edit("metadata.json", "\"pinned\":true", "\"pinned\":\"yes\""),
       "read session metadata",
       "Plans",
       false,
       {"work"}},
      {"manifest cut short",
       cutAt("manifest.json", "\"id\""),
       "read session manifest",
       "Plans",
       true,
       {"work"}},
      {"manifest emptied",
       empty("manifest.json"),
       "read session manifest",
       "Plans",
       true,
       {"work"}},
      {"a manifest key with a byte that is no UTF-8",
       edit("manifest.json", "\"type\"", "\"\xfftype\""),
       "read session manifest",
       "Plans",
       true,
       {"work"}},
      {"the manifest emptied and the history's naming another session",
       [&](const fs::path& directory) {
         empty("manifest.json")(directory);
         // Puts a 0 before the stored id, so the history's manifest stays well-formed but names
         // another session. It can then no longer stand in for the emptied one.
         edit("agent-history/manifest.json", "\"sessionId\":\"", "\"sessionId\":\"0")(directory);
       },
       nullptr,
       std::nullopt,
       false,
       {}},
      {"the manifest and the history's manifest emptied",
       [&](const fs::path& directory) {
         empty("manifest.json")(directory);
         empty("agent-history/manifest.json")(directory);
       },
       nullptr,
       std::nullopt,
       false,
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(libraryRoot());
    // A fork, so that its origin is one more thing to keep.
    auto options = inWorkspace("/w");
    options.originSessionId = "origin";
    options.originEventId = "e1";
    auto created = library_.create(options);
    created.metadata.name = "Plans";
    created.metadata.pinned = true;
    created.metadata.tags = {"work"};
    library_.updateMetadata(created.metadata);
    const fs::path directory(*created.metadata.filePath);
    const auto sound = library_.list({});
    ASSERT_EQ(sound.sessions.size(), 1U);
    ASSERT_EQ(sound.sessions[0].parentSessionId, "origin");
    ASSERT_TRUE(fs::exists(directory / "agent-history" / "manifest.json"));

    row.damage(directory);
    // The damage has just been written, and a document that fresh would be read from its files
    // each time; set back, it can enter the cache, which the third listing relies on.
    listing_cache::settle(directory.string());
    const auto manifest = readFile(directory / "manifest.json");
    const auto metadata = readFile(directory / "metadata.json");
    // Read from the files, from them again into the cache, then from the cache.
    for (const auto& result :
         {library_.list({.cwd = "/w"}), library_.list({}), library_.list({})}) {
      ASSERT_EQ(result.diagnostics.size(), 1U);
      const auto& diagnostic = result.diagnostics[0];
      EXPECT_EQ(diagnostic.path, directory.string());
      if (!row.operation) {
        EXPECT_TRUE(result.sessions.empty());
        EXPECT_EQ(diagnostic.severity, SessionLibraryDiagnosticSeverity::error);
        continue;
      }
      EXPECT_EQ(diagnostic.severity, SessionLibraryDiagnosticSeverity::warning);
      EXPECT_EQ(diagnostic.operation, row.operation);
      ASSERT_EQ(result.sessions.size(), 1U);
      // Name, pinned flag and tags are what a row may change. Id, creation time, cwd and origin
      // must equal those of the sound record, even when the manifest that held them is empty.
      auto expected = sound.sessions[0];
      expected.name = row.title;
      expected.pinned = row.isPinned;
      expected.tags = row.tags;
      EXPECT_EQ(result.sessions[0], expected);
    }
    EXPECT_EQ(readFile(directory / "manifest.json"), manifest);
    EXPECT_EQ(readFile(directory / "metadata.json"), metadata);
    if (!row.operation) continue;
    // The last listing took the documents from the cache.
    EXPECT_EQ(SessionListingCache::decode(readFile(libraryRoot() / ".listing-cache")).size(), 1U);

    // The next change writes the details whole from the values read; the manifest is kept.
    auto listed = library_.list({}).sessions.at(0);
    listed.starred = true;
    library_.updateMetadata(listed);
    const auto changed = library_.list({});
    ASSERT_EQ(changed.sessions.size(), 1U);
    EXPECT_EQ(changed.sessions[0], listed);
    // Rewriting the metadata cures a damaged metadata.json, so its warning goes. A damaged
    // manifest is not touched by the update and goes on being reported.
    EXPECT_EQ(changed.diagnostics.size(),
              std::string_view(row.operation) == "read session manifest" ? 1U : 0U);
    EXPECT_EQ(readFile(directory / "manifest.json"), manifest);
  }
}

// The cache is the library's own file: a link at its name is neither read nor written through.
TEST_F(FileSessionLibraryTest, ALinkAtTheCachesNameIsLeftAlone) {
  auto session = library_.create(inWorkspace("/w"));
  listing_cache::settle(*session.metadata.filePath);
  const auto elsewhere = temporary_.path() / "notes.txt";
  writeFile(elsewhere, "mine");
  fs::create_symlink(elsewhere, libraryRoot() / ".listing-cache");
  EXPECT_EQ(library_.list({}).sessions.size(), 1U);
  EXPECT_EQ(readFile(elsewhere), "mine");
  // Renaming a new file over the name would leave the target's text alone but replace the link, so
  // both are checked.
  EXPECT_TRUE(fs::is_symlink(libraryRoot() / ".listing-cache"));
}

}  // namespace
}  // namespace brivel::agent
