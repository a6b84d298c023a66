// A new session on a disk that refuses a write partway through making it, or in a process killed
// at that write: the library must then list no new session, and leave no folder of it behind.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using history_testing::FileSizeLimit;
using testing::inWorkspace;
using testing::TemporaryDirectory;

/// The entries of `folder`, none when it is gone.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

/// Limits to sweep: under each, the first write of a file of one of the sizes a whole create
/// writes is refused, and every earlier write of a smaller file succeeds. The whole create that
/// measures them is deleted again.
std::vector<rlim_t> refusalPoints(FileSessionLibrary& library,
                                  const SessionCreateOptions& options) {
  const auto made = library.create(options);
  std::set<rlim_t> points{0};
  for (const auto& entry : fs::recursive_directory_iterator(*made.metadata.filePath)) {
    if (entry.is_regular_file() && entry.file_size() > 0) {
      points.insert(static_cast<rlim_t>(entry.file_size() - 1));
    }
  }
  library.deleteSession(made.metadata, true);
  return {points.begin(), points.end()};
}

class FileSessionLibraryCreateFaultsTest : public ::testing::Test {
 protected:
  TemporaryDirectory temporary_;
  FileSessionLibrary library_{temporary_.path() / "lib"};
  fs::path workspace_ = FileSessionLibrary::workspaceDirectory("/w", temporary_.path() / "lib");
};

TEST_F(FileSessionLibraryCreateFaultsTest, ACreateRefusedAtAnyWriteLeavesNothingListed) {
  const auto parent = library_.create(inWorkspace("/p"));
  const auto children = fs::path(*parent.metadata.filePath) / "children";
  for (const auto& options : {inWorkspace("/w"), inWorkspace("/p", parent.metadata.filePath)}) {
    SCOPED_TRACE(options.parentSessionPath ? "among a session's children" : "in a workspace");
    const auto points = refusalPoints(library_, options);
    ASSERT_GE(points.size(), 2U) << "the manifest and the history each write";
    for (const auto limit : points) {
      SCOPED_TRACE(limit);
      std::optional<ManagedSession> made;
      {
        const FileSizeLimit full(limit);
        try {
          made = library_.create(options);
        } catch (const std::exception&) {
        }
      }
      const auto listed = library_.list({});
      EXPECT_TRUE(listed.diagnostics.empty());
      if (made) {
        // A limit past every write the create makes: a whole session, listed.
        EXPECT_EQ(listed.sessions.size(), 2U);
        library_.deleteSession(made->metadata, true);
        continue;
      }
      ASSERT_EQ(listed.sessions.size(), 1U);
      EXPECT_EQ(listed.sessions[0].id, parent.metadata.id);
      EXPECT_EQ(entriesOf(workspace_), std::vector<std::string>{});
      EXPECT_EQ(entriesOf(children), std::vector<std::string>{});
    }
  }
}

// The kernel ends a process that writes past its file size limit, unless it ignores the signal:
// a child so limited dies at exactly that write, as one killed there would.
TEST_F(FileSessionLibraryCreateFaultsTest, ACreateKilledAtAnyWriteIsNeverListed) {
  for (const auto limit : refusalPoints(library_, inWorkspace("/w"))) {
    SCOPED_TRACE(limit);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::signal(SIGXFSZ, SIG_DFL);
      rlimit size{};
      ::getrlimit(RLIMIT_FSIZE, &size);
      size.rlim_cur = limit;
      ::setrlimit(RLIMIT_FSIZE, &size);
      try {
        (void)library_.create(inWorkspace("/w"));
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto listed = library_.list({});
    EXPECT_TRUE(listed.diagnostics.empty());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ASSERT_EQ(listed.sessions.size(), 1U);
      library_.deleteSession(listed.sessions[0], true);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_TRUE(listed.sessions.empty());
    // The listing took away what the killed create had begun.
    EXPECT_EQ(entriesOf(workspace_), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace brivel::agent
