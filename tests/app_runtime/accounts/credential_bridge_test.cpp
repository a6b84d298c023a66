/*
 * Exercises the bridge that stores a backend session in `auth/credentials.json`, using a real
 * directory, real file modes and a real `flock`. Tests act through `setSession`, which pumps the
 * manual main queue until the bridge reports its result, and then look at the bytes on disk, the
 * modes and `lastError()`. Each test gets its own directory, so state carries over between steps
 * of one test but not between tests.
 */
#include "app_runtime/accounts/credential_bridge.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/manual_main_queue.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

class CredentialBridgeTest : public ::testing::Test {
 protected:
  // The path combines the process id and the test name, so parallel runs don't collide. Only the
  // parent is created here; `.brivel` itself is left to the bridge, whose directory modes are
  // checked later.
  CredentialBridgeTest()
      : globalDir_(fs::temp_directory_path() /
                   ("brivel-bridge-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                   ".brivel"),
        bridge_(CredentialBridge::create(globalDir_, queue_.executor(),
                                         std::chrono::milliseconds(200))) {
    fs::remove_all(globalDir_.parent_path());
    fs::create_directories(globalDir_.parent_path());
  }
  // A test may leave `auth` without write permission, which would block the removal. The error
  // code absorbs the case where `auth` was not created.
  ~CredentialBridgeTest() override {
    std::error_code ignored;
    fs::permissions(authDir(), fs::perms::owner_all, ignored);
    fs::remove_all(globalDir_.parent_path());
  }

  fs::path authDir() const { return globalDir_ / "auth"; }
  fs::path credentialsFile() const { return authDir() / "credentials.json"; }

  // Turns the asynchronous call into a synchronous one. If the callback doesn't arrive, the
  // expectation records it and the result counts as a failure.
  bool setSession(const std::optional<BackendSession>& session) {
    std::optional<bool> result;
    bridge_->setBrivelSession(session, [&](bool succeeded) { result = succeeded; });
    EXPECT_TRUE(queue_.runUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  // A missing file reads as an empty string, because the iterator of an unopened stream is already
  // at its end.
  static std::string contentsOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }
  void writeCredentials(const std::string& bytes) {
    fs::create_directories(authDir());
    std::ofstream(credentialsFile(), std::ios::binary) << bytes;
  }
  // Masks off the file type bits: a regular file's 0100600 becomes 0600.
  static unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
  }

  // Declaration order matters: `bridge_` is initialised from `globalDir_` and `queue_`, so both
  // must come before it.
  fs::path globalDir_;
  ManualMainQueue queue_;
  std::shared_ptr<CredentialBridge> bridge_;
};

// The .9 tells truncation from rounding: the stored expiry must be 1700000000, not 1700000001.
const BackendSession kSession{"a", "r", 1700000000.9, {"user-1", "u@x"}};

TEST_F(CredentialBridgeTest, FirstSessionCreatesOwnerOnlyFilesWithSortedMembers) {
  ASSERT_TRUE(setSession(kSession));
  EXPECT_EQ(modeOf(globalDir_), 0700U);
  EXPECT_EQ(modeOf(authDir()), 0700U);
  EXPECT_EQ(modeOf(authDir() / ".credentials.refresh.lock"), 0600U);
  EXPECT_EQ(modeOf(credentialsFile()), 0600U);
  const auto text = contentsOf(credentialsFile());
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({"brivel":{
      "access_token":"a","expires_at":1700000000,"refresh_token":"r","type":"oauth"}})"));
  // Parsed JSON objects compare equal whatever their member order, so the order has to be checked
  // in the text.
  EXPECT_LT(text.find("access_token"), text.find("expires_at"));
  EXPECT_LT(text.find("expires_at"), text.find("refresh_token"));
  EXPECT_LT(text.find("refresh_token"), text.find("type"));
  EXPECT_NE(text.find('\n'), std::string::npos) << "written pretty";

  // Storing the same session again must give byte-identical output.
  ASSERT_TRUE(setSession(kSession));
  EXPECT_EQ(contentsOf(credentialsFile()), text);
  EXPECT_EQ(bridge_->lastError().value(), std::nullopt);
}

TEST_F(CredentialBridgeTest, SignOutRemovesOnlyTheAccountAndKeepsOthersInTheirForm) {
  ASSERT_TRUE(setSession(std::nullopt));
  EXPECT_EQ(nlohmann::json::parse(contentsOf(credentialsFile())), nlohmann::json::object());

  // An empty or null `base_url` and the unknown `extra` member are dropped on rewriting, while the
  // real URL of `z` stays.
  writeCredentials(R"({"brivel":{"type":"oauth","access_token":"a","refresh_token":"r",
      "expires_at":1},"x":{"type":"api_key","key":"k","base_url":"","extra":1},
      "y":{"type":"api_key","key":"k2","base_url":null},
      "z":{"type":"api_key","key":"k3","base_url":"https://b"}})");
  ::chmod(credentialsFile().c_str(), 0644);
  ASSERT_TRUE(setSession(std::nullopt));
  EXPECT_EQ(nlohmann::json::parse(contentsOf(credentialsFile())),
            nlohmann::json::parse(R"({"x":{"key":"k","type":"api_key"},
                "y":{"key":"k2","type":"api_key"},
                "z":{"base_url":"https://b","key":"k3","type":"api_key"}})"));
  EXPECT_EQ(modeOf(credentialsFile()), 0600U);
}

TEST_F(CredentialBridgeTest, UnreadableFileIsNeverOverwritten) {
  // In order: an unknown type, malformed text, a fractional expiry, an API key entry without its
  // key, and a top level that is no object.
  const struct {
    std::string bytes;
  } cases[] = {{R"({"x":{"type":"weird"}})"},
               {"not json"},
               {R"({"x":{"type":"oauth","access_token":"a","refresh_token":"r",
                  "expires_at":1.5}})"},
               {R"({"x":{"type":"api_key"}})"},
               {"[]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    writeCredentials(c.bytes);
    EXPECT_FALSE(setSession(kSession));
    ASSERT_TRUE(bridge_->lastError().value());
    EXPECT_TRUE(
        bridge_->lastError().value()->starts_with("CredentialBridge failed to read credentials: "))
        << *bridge_->lastError().value();
    EXPECT_EQ(contentsOf(credentialsFile()), c.bytes);
  }
  writeCredentials(R"({"x":{"type":"weird"}})");
  EXPECT_FALSE(setSession(kSession));
  EXPECT_NE(bridge_->lastError().value()->find("Unknown credential type weird"), std::string::npos);

  // A missing file, unlike an unreadable one, counts as having no credentials, and the successful
  // write clears the earlier error.
  fs::remove(credentialsFile());
  EXPECT_TRUE(setSession(kSession));
  EXPECT_EQ(bridge_->lastError().value(), std::nullopt);
}

TEST_F(CredentialBridgeTest, AnotherHolderOfTheLockFailsTheChangeInsteadOfHangingIt) {
  // Creates the lock file, which the `open` below needs because it doesn't pass `O_CREAT`.
  ASSERT_TRUE(setSession(std::nullopt));
  const auto before = contentsOf(credentialsFile());
  const int holder = ::open((authDir() / ".credentials.refresh.lock").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // `flock` locks belong to the open file description, so this separate `open` conflicts with the
  // bridge even within one process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(setSession(kSession));
  EXPECT_EQ(bridge_->lastError().value(),
            "CredentialBridge failed to lock credentials: another program holds the lock on the "
            "credentials file");
  EXPECT_EQ(contentsOf(credentialsFile()), before);
  ::close(holder);
  // Closing the sole descriptor released the lock, so the same change now goes through.
  EXPECT_TRUE(setSession(kSession));
}

TEST_F(CredentialBridgeTest, UnwritableAuthDirectoryFailsAtTheWrite) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(authDir());
  // Read and execute allow listing and lookup in the directory but not creating or renaming
  // entries.
  fs::permissions(authDir(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(setSession(kSession));
  ASSERT_TRUE(bridge_->lastError().value());
  EXPECT_TRUE(
      bridge_->lastError().value()->starts_with("CredentialBridge failed to write credentials: "));
}

TEST_F(CredentialBridgeTest, ExpiryWithoutAWholeSecondFormIsRefused) {
  auto session = kSession;
  // Infinity cannot be converted to whole seconds; the refusal must come before any credentials
  // file appears.
  session.expiresAt = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(setSession(session));
  EXPECT_FALSE(fs::exists(credentialsFile()));
  ASSERT_TRUE(bridge_->lastError().value());
  EXPECT_TRUE(
      bridge_->lastError().value()->starts_with("CredentialBridge failed to write credentials: "));
}

}  // namespace
}  // namespace brivel::runtime
