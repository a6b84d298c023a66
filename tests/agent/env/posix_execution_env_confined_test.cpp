/*
 * Runs real commands with and without confinement and compares what they can reach: files outside
 * the workspace, temporary files and a loopback server. The fixture makes two sibling folders in a
 * place that confinement leaves closed, one as workspace and one as the forbidden outside. Most
 * checks pair a confined run with an unconfined one, so that a failure can be put down to
 * confinement and not to the machine. Where the kernel or the folders do not allow such a check,
 * the tests are skipped.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// A writable folder that confinement does not open: the temporary directories stay writable
// by design, and the checkout the tests run in may itself lie under /tmp. The directory the
// test runs in, else the home directory.
std::optional<fs::path> confinedTestBase() {
  // Each prefix ends in a slash so that it matches whole folder names: "/tmp/" covers
  // "/tmp/build/" but not "/tmpfiles/".
  std::vector<std::string> open = {"/tmp/", "/var/tmp/", "/dev/shm/"};
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    // Resolved before comparing, as TMPDIR may lead through a symbolic link while the candidates
    // below are compared by their real paths.
    open.push_back(fs::weakly_canonical(tmpdir).string() + "/");
  }
  std::vector<fs::path> candidates = {fs::current_path()};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    candidates.emplace_back(home);
  }
  for (const auto& candidate : candidates) {
    // The added slash lets a candidate that is itself an open folder match: "/tmp" becomes
    // "/tmp/", which starts with the prefix "/tmp/".
    const auto text = fs::weakly_canonical(candidate).string() + "/";
    const bool isOpen = std::any_of(open.begin(), open.end(), [&](const std::string& prefix) {
      return text.starts_with(prefix);
    });
    if (!isOpen && ::access(candidate.c_str(), W_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A directory outside every temporary directory (those stay writable when confined).
class OutsideTemporaryDirectory {
 public:
  // mkdtemp writes the generated name over the X characters in place, so it needs a mutable
  // string, and path_ is taken from it afterwards.
  explicit OutsideTemporaryDirectory(const fs::path& base) {
    std::string pattern = (base / "brivel-confined-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~OutsideTemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  OutsideTemporaryDirectory(const OutsideTemporaryDirectory&) = delete;
  OutsideTemporaryDirectory& operator=(const OutsideTemporaryDirectory&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Serves "ok" on a free loopback port from its own thread, giving the network test a target that
// is known to answer.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    // Binding happens in the constructor, before the thread starts, so port() is valid as soon as
    // the object exists.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens once bound; connections wait in its backlog until the loop runs.
  }
  ~LoopbackHttpServer() {
    // Stopping has to come before joining, because the thread stays in the listen loop until the
    // server is told to stop.
    server_.stop();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  [[nodiscard]] int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class PosixExecutionEnvConfined : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PosixExecutionEnv::canConfineCommands()) {
      GTEST_SKIP() << "this kernel offers no Landlock with network rules and bwrap is not "
                      "installed: confinement cannot be checked here";
    }
    const auto base = confinedTestBase();
    if (!base) GTEST_SKIP() << "no writable folder outside the temporary directories";
    workspace_.emplace(*base);
    outside_.emplace(*base);
  }

  // Builds a new environment for each call, so two runs in one test differ in confineCommands and
  // in nothing else.
  [[nodiscard]] ProcessResult run(const std::string& command, bool confined) const {
    PosixExecutionEnvSettings settings;
    settings.confineCommands = confined;
    const PosixExecutionEnv env(workspace_->path(), settings);
    return env.exec(command, {}, nullptr);
  }

  // Optional because the folders can be made only after SetUp has found a base; a skipped test
  // leaves them empty.
  std::optional<OutsideTemporaryDirectory> workspace_;
  std::optional<OutsideTemporaryDirectory> outside_;
};

TEST_F(PosixExecutionEnvConfined, WritesOutsideTheWorkspaceFailOnlyWhenConfined) {
  const auto target = outside_->path() + "/touched";
  // The confined run goes first, while the file is still missing, so that its absence afterwards
  // proves the write was stopped. The unconfined run then shows that the same command works on
  // this folder.
  EXPECT_NE(run("touch '" + target + "'", true).exitCode, 0);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(run("touch '" + target + "'", false).exitCode, 0);
  EXPECT_TRUE(fs::exists(target));
}

// Chains the steps with &&, so "done" is printed only if creating, moving and removing in the
// workspace, using a mktemp file and writing to /dev/null all succeeded.
TEST_F(PosixExecutionEnvConfined, WorkspaceTemporaryDirectoryAndDevNullStayWritable) {
  const auto result = run(
      "touch inside && mkdir made && mv inside made/moved && rm -r made && "
      "tmp=$(mktemp) && echo x > \"$tmp\" && rm \"$tmp\" && echo quiet > /dev/null && echo done",
      true);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "done\n");
}

TEST_F(PosixExecutionEnvConfined, LoopbackConnectionsFailOnlyWhenConfined) {
  const LoopbackHttpServer server;
  const auto command = "curl -sS -o /dev/null --max-time 10 http://127.0.0.1:" +
                       std::to_string(server.port()) + "/";
  const auto confined = run(command, true);
  // Exit code 7 is curl's failure to connect. A connection that was made but never answered would
  // end at --max-time with a different code, so the two cannot be confused.
  EXPECT_EQ(confined.exitCode, 7) << "curl: could not connect";
  const auto unconfined = run(command, false);
  EXPECT_EQ(unconfined.exitCode, 0) << unconfined.standardError;
}

TEST(CommandConfinement, BubblewrapLauncherBindsOnlyExistingDirectoriesAndDropsTheNetwork) {
  const auto launcher = CommandConfinement::bubblewrapLauncher(
      "/usr/bin/bwrap", {"/", "/no/such/directory", "/dev/shm"}, "/work");
  // Of the three folders passed in, "/" alone gets a --bind. It follows the read-only bind because
  // bwrap applies mounts in order and a later one covers an earlier one. The closing "--" ends
  // bwrap's own options, so the command can be appended after it.
  const std::vector<std::string> expected{"/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev",
                                          "--bind", "/", "/", "--unshare-net", "--chdir", "/work",
                                          "--"};
  EXPECT_EQ(launcher, expected);
}

}  // namespace
}  // namespace brivel::agent
