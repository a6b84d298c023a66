#include "agent/provider/auth/cli/cli_login_file.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_login_test_support.hpp"
#include "agent/provider/auth/cli/codex_cli_auth.hpp"
#include "platform/file/file_lock.hpp"
#include "platform/http/curl_http_client.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

// How many processes among `pids` wait for a flock, as the kernel lists them: a waiter's line
// reads "<n>: -> FLOCK ADVISORY WRITE <pid> <device:inode> <start> <end>".
int countLockWaiters(const std::vector<pid_t>& pids) {
  std::ifstream locks("/proc/locks");
  std::set<pid_t> waiting;
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string index, arrow, kind, mode, access;
    pid_t pid = 0;
    if (!(fields >> index >> arrow >> kind >> mode >> access >> pid) || arrow != "->") continue;
    if (std::find(pids.begin(), pids.end(), pid) != pids.end()) waiting.insert(pid);
  }
  return static_cast<int>(waiting.size());
}

// What a refreshing process of ProcessesRefreshingAtOnceRefreshOnce is told, through its
// environment: the login file, the token endpoint and the token it must end up holding.
constexpr const char* kChildPathVariable = "BRIVEL_TEST_CLI_LOGIN_PATH";
constexpr const char* kChildTokenURLVariable = "BRIVEL_TEST_CLI_LOGIN_TOKEN_URL";
constexpr const char* kChildRenewedVariable = "BRIVEL_TEST_CLI_LOGIN_RENEWED";

// Starts this program again to run only the current test as one refreshing process. A fresh
// program, not a fork: a forked copy of this one would inherit the allocator's locks as the
// token endpoint's threads held them, and could wait on them for ever.
pid_t startRefreshingProcess(const std::filesystem::path& path, const std::string& tokenURL,
                             const std::string& renewed) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> environment = {std::string(kChildPathVariable) + "=" + path.string(),
                                          std::string(kChildTokenURLVariable) + "=" + tokenURL,
                                          std::string(kChildRenewedVariable) + "=" + renewed};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // A shard's variables would deal the one test to some other shard.
    if (!variable.starts_with("GTEST_")) environment.emplace_back(variable);
  }
  std::vector<char*> environmentPointers;
  for (auto& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  char* arguments[] = {program.data(), filter.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments,
                    environmentPointers.data()) != 0) {
    return -1;
  }
  return pid;
}

// Two processes find the token expiring at once. The rotated refresh token must be presented
// once: the second process waits for the first and takes the tokens it wrote.
TEST(CLILoginFile, ProcessesRefreshingAtOnceRefreshOnce) {
  if (const char* childPath = std::getenv(kChildPathVariable)) {
    int code = 1;
    try {
      CLILoginSettings settings;
      settings.codexTokenURL = std::getenv(kChildTokenURLVariable);
      platform::CurlHttpClient http;
      code = CodexCLIAuth::fresh(http, settings, childPath).token() ==
                     std::getenv(kChildRenewedVariable)
                 ? 0
                 : 2;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  test::TempRoot home;
  const auto path = CodexCLIAuth::defaultPath(home.path());
  test::writeText(path, R"({"tokens":{"access_token":"old","refresh_token":"r1"}})");
  const auto renewed = test::makeJwtExpiringAt(CodexCLIAuth::nowSeconds() + 3600);
  test::FakeTokenEndpoint endpoint("/oauth/token");
  endpoint.answer(200, R"({"access_token":")" + renewed + R"(","refresh_token":"r2"})");

  // Holding the lock lets both processes read the expiring file before either can refresh.
  auto lockPath = path;
  lockPath += ".lock";
  std::optional<platform::FileLock> gate(std::in_place, lockPath);
  std::vector<pid_t> children;
  for (int index = 0; index < 2; ++index) {
    const pid_t pid = startRefreshingProcess(path, endpoint.url(), renewed);
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  // Both must be queued on the lock before it is released; the bound only keeps a broken test
  // from hanging.
  const auto giveUpAt = std::chrono::steady_clock::now() + test_support::kAnswerBound;
  while (countLockWaiters(children) < 2 && std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(countLockWaiters(children), 2);
  gate.reset();

  for (const auto pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests[0].body.find(R"("refresh_token":"r1")"), std::string::npos);
  EXPECT_EQ(CodexCLIAuth::load(path).token(), renewed);
}

// A forced refresh that finds the tokens renewed by someone else meanwhile takes those.
TEST(CLILoginFile, ForcedRefreshTakesTokensRenewedWhileItWaited) {
  test::TempRoot home;
  const auto path = home.path() / "login.json";
  test::writeText(path, "old");
  auto lockPath = path;
  lockPath += ".lock";
  int refreshes = 0;
  const auto inspect = [](std::string_view text) {
    return CLILoginFile::Tokens{std::string(text), std::string(text), false};
  };
  const auto refresh = [&refreshes](std::string_view, const std::string&) {
    ++refreshes;
    return std::string("mine");
  };

  std::string result;
  std::optional<platform::FileLock> held(std::in_place, lockPath);
  std::thread caller([&] { result = CLILoginFile::freshText(path, true, inspect, refresh); });
  // The other writer renews the file while the caller waits for the lock.
  const auto giveUpAt = std::chrono::steady_clock::now() + test_support::kAnswerBound;
  while (countLockWaiters({::getpid()}) < 1 && std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CLILoginFile::write(path, "theirs");
  held.reset();
  caller.join();
  EXPECT_EQ(result, "theirs");
  EXPECT_EQ(refreshes, 0);
}

TEST(CLILoginFile, WriteReplacesInOneStepWithOwnerOnlyMode) {
  test::TempRoot home;
  const auto path = home.path() / "login.json";
  test::writeText(path, "old");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  CLILoginFile::write(path, "new");
  EXPECT_EQ(test::readText(path), "new");
  EXPECT_EQ(test::fileMode(path), 0600);
  // Nothing is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(CLILoginFile, UnreadableFileIsAMissingLogin) {
  test::TempRoot home;
  const auto path = home.path() / "login.json";
  test::writeText(path, "\xff\xfe");
  for (const auto& candidate : {path, home.path() / "absent.json", home.path()}) {
    SCOPED_TRACE(candidate.string());
    try {
      (void)CLILoginFile::read(candidate);
      ADD_FAILURE() << "no error";
    } catch (const AgentError& error) {
      EXPECT_EQ(error, AgentError::auth(AuthFailure::missing()));
    }
  }
}

}  // namespace
}  // namespace brivel::agent
