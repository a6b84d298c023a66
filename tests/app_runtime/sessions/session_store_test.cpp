/*
 * Exercises a session store through what its callers see: rows, workspaces, errors, diagnostics
 * and live sessions, plus the title and patch rules of the row types. Some tests put an in-memory
 * library behind the store, set its listing and reload; the others use the base fixture's library
 * on disk and check the files left there. Store operations report back through callbacks, so a
 * test starts one, waits for its callback and then reads the store's values. A changed listing
 * reaches the rows through a reload, so the order of set, reload and check matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "agent/session/session_create_options.hpp"
#include "agent/session/session_fork_options.hpp"
#include "agent/session/session_library.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/clock.hpp"

namespace brivel::runtime {
namespace {

using session_testing::anthropicSelection;
using session_testing::SessionFixture;

// An hour in milliseconds: 3,600 seconds times 1,000. Multiples of it give records distinct
// creation times whose order is easy to read.
constexpr int64_t kHour = 3'600'000;

// Builds a bare record for the in-memory library. Nothing is created on disk, so its path must not
// be opened.
agent::SessionMetadata stored(std::string id, std::string cwd, int64_t createdAt) {
  agent::SessionMetadata metadata;
  metadata.id = std::move(id);
  metadata.cwd = std::move(cwd);
  metadata.createdAt = createdAt;
  // Reads the id back from the record because the parameter has been moved from by now. For "a10"
  // the path is "/library/a10".
  metadata.filePath = "/library/" + metadata.id;
  return metadata;
}

// A library whose listing the test sets; it records what is written and deleted.
class ListedLibrary final : public agent::SessionLibrary {
 public:
  // The operations that throw here have no in-memory counterpart. A store path that reaches one
  // gets an exception instead of a made-up session.
  agent::ManagedSession create(const agent::SessionCreateOptions&) override {
    throw std::runtime_error("not used");
  }
  std::shared_ptr<agent::SessionManager> open(const agent::SessionMetadata&) override {
    throw std::runtime_error("not used");
  }
  // Removes by id alone and ignores the flag, so a soft and a hard delete look the same here. An
  // unknown id changes nothing.
  void deleteSession(const agent::SessionMetadata& metadata, bool) override {
    std::scoped_lock lock(mutex_);
    std::erase_if(listing_.sessions, [&](const auto& listed) { return listed.id == metadata.id; });
  }
  agent::ManagedSession fork(const agent::SessionMetadata&, const std::optional<std::string>&,
                             const agent::SessionForkOptions&) override {
    throw std::runtime_error("not used");
  }
  agent::ManagedSession importFile(const std::filesystem::path&) override {
    throw std::runtime_error("not used");
  }
  // The requested workspace is recorded but does not filter the result: asking for "/A" also
  // returns the sessions of "/B".
  agent::SessionListResult list(const agent::SessionListOptions& options) override {
    std::scoped_lock lock(mutex_);
    // Recorded before the failure check, so a listing that throws is counted too.
    listedWorkspaces_.push_back(options.cwd);
    if (failure_) throw std::runtime_error(*failure_);
    return listing_;
  }
  void updateMetadata(const agent::SessionMetadata& metadata) override {
    std::scoped_lock lock(mutex_);
    // Replaces the whole record in place, which keeps the listing's order. An id that is not
    // listed is ignored rather than added.
    for (auto& listed : listing_.sessions) {
      if (listed.id == metadata.id) listed = metadata;
    }
  }
  // Leaving out the failure clears an earlier one. A test may pass list's result straight in,
  // because list returns a copy and has released the mutex before this takes it; the mutex cannot
  // be locked twice by one thread.
  void set(agent::SessionListResult listing, std::optional<std::string> failure = {}) {
    std::scoped_lock lock(mutex_);
    listing_ = std::move(listing);
    failure_ = std::move(failure);
  }
  /// The workspace each listing so far was asked for (none: every workspace), then forgets them.
  std::vector<std::optional<std::string>> takeListedWorkspaces() {
    std::scoped_lock lock(mutex_);
    return std::exchange(listedWorkspaces_, {});
  }

 private:
  // Held by every method that touches the three fields below, so a listing sees the sessions and
  // the failure of the same set call.
  std::mutex mutex_;
  std::vector<std::optional<std::string>> listedWorkspaces_;
  agent::SessionListResult listing_;
  // While this holds a text, list throws it as the error message instead of returning the listing.
  std::optional<std::string> failure_;
};

struct StoreFixture : SessionFixture {
  std::shared_ptr<ListedLibrary> listed = std::make_shared<ListedLibrary>();
  // Declared last, so this reference is let go before the library above and before the base
  // fixture whose executor the store was given.
  std::shared_ptr<SessionStore> store;

  // With true the store works on the base fixture's library on disk. The in-memory one still
  // exists then, but setting its listing has no effect on the store.
  explicit StoreFixture(bool isFileLibrary = false) {
    auto bindings = this->bindings();
    if (!isFileLibrary) {
      // Carries over each part of the base bindings except the library, which is replaced by the
      // in-memory one.
      bindings = agent::RuntimeBindings(bindings.registry(), bindings.makeTools(), bindings.env(),
                                        bindings.authStorage(), listed, bindings.agentDir(),
                                        bindings.cwd());
    }
    store = SessionStore::create(bindings, main.executor(), models());
  }

  void reload() {
    bool isDone = false;
    // The rows are not ready when this call returns; the wait below lets a test read them straight
    // afterwards.
    store->reload([&] { isDone = true; });
    waitFor([&] { return isDone; }, "the reload");
  }
  // Hands the operation a callback without arguments that it must pass on to the store. Where the
  // store's callback carries a value, as create's does, the caller wraps it, keeps the value and
  // then calls this one.
  template <class Operation>
  void await(const Operation& operation) {
    bool isDone = false;
    operation([&] { isDone = true; });
    waitFor([&] { return isDone; }, "the store operation");
  }
  // Keeps the store's order, so comparing the result checks the sorting as well as the membership.
  [[nodiscard]] std::vector<std::string> rowIds() const {
    std::vector<std::string> ids;
    for (const auto& row : store->sessions().value()) ids.push_back(row.sessionId);
    return ids;
  }
};

TEST(SessionStore, RowsNewestFirstAndWorkspaces) {
  StoreFixture fixture;
  auto child = stored("child", "/A", 13 * kHour);
  // At 13 hours this is the newest record and would lead the rows if having a parent did not keep
  // it out.
  child.parentSessionId = "a10";
  auto sandboxed = stored("a12", "/A", 12 * kHour);
  sandboxed.sandboxMode = "sandbox";
  auto odd = stored("b11", "/B", 11 * kHour);
  // A mode the row type has no value for. The row is still shown, with its mode left unset.
  odd.sandboxMode = "chroot";
  // Given out of time order, so the listing cannot pass for a sorted one by chance. The child
  // stays last, where the check after the title update looks for it.
  fixture.listed->set({{stored("a10", "/A", 10 * kHour), odd, sandboxed, child}, {}});

  fixture.reload();
  // Creation hours 12, 11 and 10, newest first, with the child at 13 missing.
  EXPECT_EQ(fixture.rowIds(), (std::vector<std::string>{"a12", "b11", "a10"}));
  EXPECT_EQ(fixture.store->workspaces().value(), (std::vector<std::string>{"/A", "/B"}));
  EXPECT_EQ(fixture.store->sessions().value()[0].sandboxMode, SandboxMode::sandbox);
  EXPECT_EQ(fixture.store->sessions().value()[1].sandboxMode, std::nullopt);
  // The records carry no message count or update time. The count must stay unknown rather than
  // become zero, and the update time falls back to the creation time.
  for (const auto& row : fixture.store->sessions().value()) {
    EXPECT_EQ(row.messageCount, std::nullopt);
    EXPECT_FALSE(row.hasAttachments);
    EXPECT_EQ(row.updatedAt, row.createdAt);
  }
  // "/C" has no sessions and is added twice, while "/A" is already known from its sessions. Both
  // must appear once.
  fixture.store->addWorkspace("/C");
  fixture.store->addWorkspace("/A");
  fixture.store->addWorkspace("/C");
  EXPECT_EQ(fixture.store->workspaces().value(), (std::vector<std::string>{"/A", "/B", "/C"}));
  // Forgetting takes away only the manual entry. "/A" stays in the list because listed sessions
  // still lie in it.
  fixture.store->forgetManualWorkspace("/A");
  EXPECT_EQ(fixture.store->workspaces().value(), (std::vector<std::string>{"/A", "/B", "/C"}));
  EXPECT_EQ(fixture.store->sessionIds("/A"), (std::set<std::string>{"a10", "a12"}));
  // Workspaces are matched by their exact text, so a trailing slash names a different one.
  EXPECT_EQ(fixture.store->sessions("/A/").size(), 0U);

  // A listed sub-agent session never becomes a row, but an update still reaches it.
  fixture.await([&](auto done) { fixture.store->updateTitle("child", "Sub", done); });
  EXPECT_EQ(fixture.rowIds(), (std::vector<std::string>{"a12", "b11", "a10"}));
  EXPECT_EQ(fixture.listed->list({}).sessions.back().name, "Sub");

  // A failed listing keeps the rows; the next good one clears the error.
  fixture.listed->set(fixture.listed->list({}), "disk gone");
  fixture.reload();
  // The library's own message is kept behind a prefix that names the operation.
  EXPECT_EQ(fixture.store->error().value(), "reload failed: disk gone");
  EXPECT_EQ(fixture.rowIds().size(), 3U);
  // A failed reload must end the loading state too, or the list would seem to load for good.
  EXPECT_FALSE(fixture.store->isLoading().value());
  fixture.listed->set({{}, {}});
  fixture.reload();
  EXPECT_FALSE(fixture.store->error().value());
  // "/A" and "/B" came from sessions and go with them; "/C" was added by hand and outlives the
  // empty listing.
  EXPECT_EQ(fixture.store->workspaces().value(), (std::vector<std::string>{"/C"}));
}

TEST(SessionStore, DiagnosticMessage) {
  const agent::SessionLibraryDiagnostic one{agent::SessionLibraryDiagnosticSeverity::warning,
                                            "read session manifest", "/lib/x", "bad JSON"};
  // No diagnostic gives no message, a single one is told in full with its operation, path and
  // reason, and three are reduced to a count.
  const struct {
    std::vector<agent::SessionLibraryDiagnostic> diagnostics;
    std::optional<std::string> message;
  } cases[] = {
      {{}, std::nullopt},
      {{one}, "Session list diagnostic: read session manifest failed for /lib/x: bad JSON"},
      {{one, one, one}, "Session list diagnostics: 3 items could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics.size());
    StoreFixture fixture;
    fixture.listed->set({{}, c.diagnostics});
    fixture.reload();
    EXPECT_EQ(fixture.store->diagnosticMessage(), c.message);
  }
}

TEST(SessionStore, LiveSessions) {
  StoreFixture fixture;
  fixture.listed->set({{stored("a", "/A", kHour)}, {}});
  fixture.reload();
  std::vector<std::string> folders;
  // Notes the folder it is asked for, so the length of the list tells how often the store had to
  // build a session.
  const auto makeBindings = [&](const std::string& cwd) {
    folders.push_back(cwd);
    return fixture.bindings();
  };
  const auto first = fixture.store->session("a", makeBindings);
  // The second request must return the same object without asking for bindings again, which is why
  // "/A" is noted once below.
  EXPECT_EQ(fixture.store->session("a", makeBindings), first);
  EXPECT_TRUE(fixture.store->sessions().value()[0].running);
  // An id without a row still gets a live session, but there is no row to take a folder from.
  fixture.store->session("unlisted", makeBindings);
  EXPECT_EQ(folders, (std::vector<std::string>{"/A", ""}));

  // A reload keeps the live session's row running.
  fixture.reload();
  EXPECT_TRUE(fixture.store->sessions().value()[0].running);
  fixture.await([&](auto done) { fixture.store->stopLiveSession("a", done); });
  EXPECT_FALSE(fixture.store->sessions().value()[0].running);
  EXPECT_FALSE(fixture.store->liveSession("a"));
  // The test's own pointer keeps the session alive after the store has dropped it, so its stopped
  // state can still be read.
  EXPECT_FALSE(first->isStarted().value());
  // This takes no callback and the next line checks at once, so the store has to forget its live
  // sessions before the call returns.
  fixture.store->stopAllLiveSessions();
  EXPECT_FALSE(fixture.store->liveSession("unlisted"));
}

// Follows one session on disk from creation through two patches to removal, checking the stored
// record and the store's row along the way.
TEST(SessionStoreFiles, CreatePatchAndRemove) {
  StoreFixture fixture(true);
  std::optional<std::string> id;
  fixture.await([&](auto done) {
    fixture.store->create(fixture.workspace.string(),
                          anthropicSelection("claude-test-1", agent::ReasoningLevel::high,
                                             SandboxMode::sandbox),
                          "T", [&, done](const auto& created) {
                            // The callback gets an optional id, empty when the create failed. It
                            // holds its own copy of done, since it may run after the lambda that
                            // received done has returned.
                            id = created;
                            done();
                          });
  });
  // Stops the test here on failure, because the id is dereferenced from now on.
  ASSERT_TRUE(id);
  const auto listedFirst = fixture.library->list({}).sessions.at(0);
  EXPECT_EQ(listedFirst.name, "T");
  EXPECT_EQ(listedFirst.sandboxMode, "sandbox");
  EXPECT_EQ(listedFirst.model, "claude-test-1");
  EXPECT_EQ(listedFirst.reasoning, agent::ReasoningLevel::high);
  EXPECT_EQ(fixture.rowIds().front(), *id);

  // A rename and a pin started together both stay.
  int finished = 0;
  // Neither patch waits for the other. If both read the record before either wrote it, the later
  // write would undo the earlier change. Each patch names one field and leaves the others absent.
  fixture.store->applyMetaPatch(*id, SessionMetaPatch{.title = "New"}, [&] { ++finished; });
  fixture.store->applyMetaPatch(*id, SessionMetaPatch{.pinned = true}, [&] { ++finished; });
  fixture.waitFor([&] { return finished == 2; }, "both patches");
  const auto patched = fixture.library->list({}).sessions.at(0);
  EXPECT_EQ(patched.name, "New");
  EXPECT_TRUE(patched.pinned);
  EXPECT_EQ(fixture.store->sessions().value().front().displayTitle(), "New");
  EXPECT_TRUE(fixture.store->sessions().value().front().pinned);

  // Removal stops the live session before its folder moves into the trash.
  auto live = fixture.store->session(*id, [&](const std::string& cwd) {
    return fixture.bindings(cwd);
  });
  fixture.start(*live);
  ASSERT_TRUE(live->isStarted().value());
  // Taken from the record while it still exists, to find out afterwards where the folder went.
  const auto folder = std::filesystem::path(*patched.filePath);
  fixture.await([&](auto done) { fixture.store->remove(*id, done); });
  EXPECT_FALSE(live->isStarted().value());
  EXPECT_FALSE(fixture.store->liveSession(*id));
  EXPECT_TRUE(fixture.rowIds().empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto trash = folder.parent_path().parent_path() / ".trash";
  std::vector<std::string> trashed;
  // Searches the whole scratch directory for the folder's name followed by an underscore, so the
  // result does not depend on where the trash lies. The path above serves the failure message
  // only.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture.scratch.path())) {
    if (entry.path().filename().string().starts_with(folder.filename().string() + "_")) {
      trashed.push_back(entry.path().filename().string());
    }
  }
  ASSERT_EQ(trashed.size(), 1U) << trash;
  // A colon is not valid in a Windows file name, so the name given to the trashed folder must
  // contain none.
  EXPECT_EQ(trashed[0].find(':'), std::string::npos);
  EXPECT_FALSE(fixture.store->error().value());
}

// A first prompt on a nearly full disk: whichever write of the new session is refused, the
// failure is reported and nothing is left that a later listing would show as an empty session.
TEST(SessionStoreFiles, ACreateRefusedAtAnyWriteLeavesNoSessionBehind) {
  // A long first prompt as the title makes the record the largest file, so one limit lets
  // every other write through and refuses only the record.
  const std::string title(600, 't');
  // Returns the new id, or nothing when the store reports that the create failed.
  const auto create = [&](StoreFixture& fixture) {
    std::optional<std::string> id;
    fixture.await([&](auto done) {
      fixture.store->create(fixture.workspace.string(), std::nullopt, title,
                            [&, done](const auto& created) {
                              id = created;
                              done();
                            });
    });
    return id;
  };
  // Zero refuses the first byte of any file. The sizes measured below add one limit per distinct
  // file size.
  std::set<rlim_t> limits{0};
  rlim_t recordBytes = 0;
  {
    // An unrestricted create measures the files first; the limits are derived from what it wrote.
    StoreFixture whole(true);
    ASSERT_TRUE(create(whole));
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(whole.library->root())) {
      if (entry.is_regular_file() && entry.file_size() > 0) {
        // One byte less than a file needs refuses that file and larger ones but lets smaller ones
        // through. With files of 40 and 700 bytes, 39 refuses both and 699 only the larger.
        limits.insert(static_cast<rlim_t>(entry.file_size() - 1));
      }
      if (entry.path().filename() == "metadata.json") {
        recordBytes = static_cast<rlim_t>(entry.file_size());
      }
    }
  }
  // Without the record's size, the case below that must fail would never be recognised and the
  // test would prove less than it seems to.
  ASSERT_GT(recordBytes, 0U);
  for (const auto limit : limits) {
    SCOPED_TRACE(limit);
    StoreFixture fixture(true);
    std::optional<std::string> id;
    {
      // The guard lives just for the create and is gone before the checks list and walk the
      // library.
      const agent::history_testing::FileSizeLimit full(limit);
      id = create(fixture);
    }
    // Refused only the record: the session itself was whole by then.
    if (limit + 1 == recordBytes) {
      EXPECT_FALSE(id);
    }
    // A create that still gave an id under this limit did not fail, so the checks for a refused
    // one do not apply to it.
    if (id) continue;
    EXPECT_EQ(fixture.store->error().value(),
              "create failed: A new session could not be made: the system would not let its files "
              "grow any larger. Free some disk space or lift the limit on file sizes, then try "
              "again.");
    EXPECT_TRUE(fixture.rowIds().empty());
    // A half-made session could surface either as a listed session or as a diagnostic about a
    // damaged one, so both must be empty.
    const auto listed = fixture.library->list({});
    EXPECT_TRUE(listed.sessions.empty());
    EXPECT_TRUE(listed.diagnostics.empty());
    std::vector<std::string> left;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(fixture.library->root())) {
      // A session is a folder inside its workspace's folder, so a leftover one would make at least
      // two directories.
      if (entry.is_directory()) left.push_back(entry.path().filename().string());
    }
    EXPECT_LE(left.size(), 1U) << "at most the workspace's folder, empty";
  }
}

TEST(SessionStoreFiles, ArchiveKeepsItsTimeAndMessageCountAcrossAReload) {
  StoreFixture fixture(true);
  const auto metadata = fixture.createStored();
  {
    // The manager is confined to this block, so the test has let go of it before the store
    // reloads.
    const auto manager = fixture.library->open(metadata);
    for (int index = 0; index < 3; ++index) {
      manager->appendMessage(agent::AgentMessage::user(agent::UserMessage{}));
    }
  }
  fixture.reload();
  // Taken before the archive starts, as a lower bound for the archive time the store writes.
  const auto before = platform::currentTimeMs();
  fixture.await([&](auto done) {
    fixture.store->applyMetaPatch(metadata.id, SessionMetaPatch{.archived = true}, done);
  });
  // A fresh store reads what the archive wrote, as after a relaunch.
  StoreFixture relaunched(true);
  // The constructor has already made a store over this fixture's own library. The library is
  // exchanged first and the store rebuilt after it, so that the new bindings are made from the
  // shared library.
  relaunched.library = fixture.library;
  relaunched.store = SessionStore::create(relaunched.bindings(), relaunched.main.executor());
  relaunched.reload();
  ASSERT_EQ(relaunched.store->sessions().value().size(), 1U);
  const auto archived = relaunched.store->sessions().value()[0];
  EXPECT_TRUE(archived.archived);
  // The three messages appended above. The count becomes known through archiving and is unset
  // again once the session is restored.
  EXPECT_EQ(archived.messageCount, 3);
  ASSERT_TRUE(archived.archivedAt);
  EXPECT_GE(*archived.archivedAt, before);

  // Leaving the archive forgets both.
  fixture.await([&](auto done) {
    fixture.store->applyMetaPatch(metadata.id, SessionMetaPatch{.archived = false}, done);
  });
  // Read from the first store without a reload, so the patch itself must have refreshed the row.
  const auto restored = fixture.store->sessions().value()[0];
  EXPECT_FALSE(restored.archived);
  EXPECT_EQ(restored.archivedAt, std::nullopt);
  EXPECT_EQ(restored.messageCount, std::nullopt);
}

// A metadata change finds the record in the workspace its row names, without reading any
// other; a session without a row is looked for everywhere, and that listing reports the damage.
TEST(SessionStoreFiles, MetadataChangeLooksTheRecordUpInItsOwnWorkspace) {
  const struct {
    const char* name;
    bool hasRow;
    std::size_t diagnostics;
  } cases[] = {
      {"with its row", true, 0},
      {"without a row", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture fixture(true);
    std::optional<agent::SessionMetadata> metadata;
    // The order against the reload decides the case: a record made before it gets a row, one made
    // after it exists on disk without a row.
    if (c.hasRow) metadata = fixture.createStored();
    fixture.reload();
    if (!c.hasRow) metadata = fixture.createStored();
    // Another workspace's session whose record cannot be read, damaged after the reload: only
    // a listing of every workspace meets it.
    const auto damaged =
        fixture.library
            ->create(agent::SessionCreateOptions{(fixture.scratch.path() / "other").string(),
                                                 {},
                                                 {},
                                                 {}})
            .metadata;
    // A lone brace is incomplete JSON. The temporary stream closes at the end of the statement, so
    // the damage is on disk before the update starts.
    std::ofstream(std::filesystem::path(*damaged.filePath) / "manifest.json") << "{";

    fixture.await([&](auto done) { fixture.store->updateTitle(metadata->id, "Renamed", done); });

    // The count reveals which listing was made: none when the lookup stayed in the row's
    // workspace, one when it met the damaged record elsewhere.
    EXPECT_EQ(fixture.store->diagnostics().value().size(), c.diagnostics);
    EXPECT_FALSE(fixture.store->error().value());
    const auto listed = fixture.library->list({fixture.workspace.string()}).sessions;
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].name, "Renamed");
    if (c.hasRow) {
      EXPECT_EQ(fixture.store->sessions().value().at(0).displayTitle(), "Renamed");
    }
  }
}

// Removing or erasing a session finds its record in the workspace its row names; one without a
// row is looked for everywhere. Only a listing of every workspace replaces the store's damage
// report, and an erase reloads every row afterwards as before.
TEST(SessionStore, RemovalLooksTheRecordUpInItsOwnWorkspace) {
  using Workspaces = std::vector<std::optional<std::string>>;
  const agent::SessionLibraryDiagnostic damage{agent::SessionLibraryDiagnosticSeverity::warning,
                                               "read session manifest", "/B/x", "bad JSON"};
  // Erasing "a" first looks in "/A" and then reloads every workspace, so the damage is reported
  // once. Removing "a" makes the first listing only and reports nothing. "child" has no row, so
  // its lookup and the reload both cover every workspace.
  const struct {
    const char* name;
    const char* id;
    bool isErase;
    Workspaces listed;
    std::size_t diagnostics;
    std::vector<std::string> rows;
  } cases[] = {
      {"remove", "a", false, {"/A"}, 0, {"b"}},
      {"erase", "a", true, {"/A", std::nullopt}, 1, {"b"}},
      {"erase without a row", "child", true, {std::nullopt, std::nullopt}, 1, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture fixture;
    auto child = stored("child", "/A", 2 * kHour);
    // The parent keeps this record out of the rows while it stays in the library's listing.
    child.parentSessionId = "a";
    fixture.listed->set({{stored("a", "/A", kHour), stored("b", "/B", kHour), child}, {}});
    fixture.reload();
    // Damage met after the rows were read: a one-workspace lookup must not report it as the
    // whole library's.
    auto listing = fixture.listed->list({});
    listing.diagnostics = {damage};
    // The reload and the listing just made were recorded as well, so the notes are emptied next to
    // leave only the requests of the removal itself.
    fixture.listed->set(listing);
    (void)fixture.listed->takeListedWorkspaces();

    if (c.isErase) {
      bool isDone = false;
      std::exception_ptr failure;
      // The erase hands its failure to the callback, which the argument-free callback of await
      // could not take.
      fixture.store->deleteSession(c.id, [&](std::exception_ptr error) {
        failure = error;
        isDone = true;
      });
      fixture.waitFor([&] { return isDone; }, "the erase");
      EXPECT_FALSE(failure);
    } else {
      fixture.await([&](auto done) { fixture.store->remove(c.id, done); });
      EXPECT_FALSE(fixture.store->error().value());
    }

    // Must come before the listing below, which would add a request of its own to the notes.
    EXPECT_EQ(fixture.listed->takeListedWorkspaces(), c.listed);
    EXPECT_EQ(fixture.store->diagnostics().value().size(), c.diagnostics);
    const auto left = fixture.listed->list({}).sessions;
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [&](const auto& record) { return record.id == c.id; }));
    EXPECT_EQ(fixture.rowIds(), c.rows);
  }
}

TEST(SessionInfo, DisplayTitle) {
  // Without a title the row shows the first eight characters of the id and an ellipsis, even when
  // the id is shorter. An empty title still counts as a title. Characters are counted as a reader
  // sees them: the two-code-point flag is one, the e with its combining accent is the second, and
  // "234567" completes the eight, so "xyz" is cut.
  const struct {
    std::string id;
    std::optional<std::string> title;
    std::string shown;
  } cases[] = {
      {"0123456789abcdef", std::nullopt, "01234567\u2026"},
      {"abc", std::nullopt, "abc\u2026"},
      {"abc", "", ""},
      {"abc", "Named", "Named"},
      {"\U0001F1EB\U0001F1F7e\u0301234567xyz", std::nullopt,
       "\U0001F1EB\U0001F1F7e\u0301234567\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SessionInfo row;
    row.sessionId = c.id;
    row.title = c.title;
    EXPECT_EQ(row.displayTitle(), c.shown);
  }
}

TEST(SessionMetaPatch, AppliesOnlyPresentFields) {
  agent::SessionMetadata metadata;
  metadata.name = "Old";
  metadata.summary = "S";
  metadata.tags = {"x"};
  auto untouched = metadata;
  // A patch with no fields set must leave the record equal to what it was.
  SessionMetaPatch{}.applyTo(untouched);
  EXPECT_EQ(untouched, metadata);
  // An empty summary and a removed one are different changes, so their patches must not compare
  // equal.
  EXPECT_NE(SessionMetaPatch{.summary = SummaryPatch::value("")},
            SessionMetaPatch{.summary = SummaryPatch::clear()});
  auto emptied = metadata;
  // A present but empty tag list removes the tags, whereas the absent one in the patch further
  // down leaves them alone.
  SessionMetaPatch{.summary = SummaryPatch::value(""), .tags = std::vector<std::string>{}}
      .applyTo(emptied);
  EXPECT_EQ(emptied.summary, "");
  EXPECT_TRUE(emptied.tags.empty());
  auto cleared = metadata;
  SessionMetaPatch{.summary = SummaryPatch::clear()}.applyTo(cleared);
  // Clearing leaves the summary without a value, unlike the empty text set above.
  EXPECT_FALSE(cleared.summary);
  EXPECT_EQ(cleared.tags, metadata.tags);
}

}  // namespace
}  // namespace brivel::runtime
