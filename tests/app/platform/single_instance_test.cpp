#include "app/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    root_ = fs::temp_directory_path() /
            ("brivel-si-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path socketPath() const { return root_ / "run" / "instance.sock"; }

  /// Forwards `message` from another thread, as a second start would, and waits (bounded) for
  /// the running instance to take it.
  bool forwardFromAnotherStart(const std::string& message, const std::vector<std::string>& got) {
    bool forwarded = false;
    std::thread second([&] { forwarded = SingleInstance(socketPath()).forwardToRunning(message); });
    const auto before = got.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() > before; }, 5000));
    second.join();
    return forwarded;
  }

  fs::path root_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsLinkToTheFirst) {
  std::vector<std::string> got;
  SingleInstance first(socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat(socketPath().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth/callback?code=1", got));
  EXPECT_TRUE(forwardFromAnotherStart("", got));
  EXPECT_EQ(got, (std::vector<std::string>{"brivel://auth/callback?code=1", ""}));
}

TEST_F(SingleInstanceTest, WithNobodyRunningTheStartBecomesTheInstance) {
  EXPECT_FALSE(SingleInstance(socketPath()).forwardToRunning("brivel://auth", 200));
  // A socket file left by an instance that died is taken over.
  fs::create_directories(socketPath().parent_path());
  fs::permissions(socketPath().parent_path(), fs::perms::owner_all);
  { std::ofstream(socketPath()) << ""; }
  SingleInstance instance(socketPath());
  EXPECT_EQ(instance.listen([](const std::string&) {}), std::nullopt);
}

TEST_F(SingleInstanceTest, ALiveInstanceKeepsItsSocket) {
  std::vector<std::string> got;
  SingleInstance first(socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  SingleInstance second(socketPath());
  const auto problem = second.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("another instance is running"), std::string::npos);
  // The first still takes links.
  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth", got));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://auth"});
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused) {
  fs::create_directories(socketPath().parent_path());
  fs::permissions(socketPath().parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  SingleInstance instance(socketPath());
  const auto problem = instance.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("open to other users"), std::string::npos);
  EXPECT_FALSE(instance.forwardToRunning("brivel://auth", 200));
}

TEST_F(SingleInstanceTest, AnOverlongMessageIsDropped) {
  std::vector<std::string> got;
  SingleInstance first(socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  EXPECT_FALSE(SingleInstance(socketPath()).forwardToRunning(
      std::string(SingleInstance::kMaxMessageBytes + 1, 'a')));

  // A raw peer that sends past the limit without a line end is cut off, unheard.
  std::atomic<bool> closed{false};
  std::thread peer([&] {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(2000)) return;
    socket.write(QByteArray(static_cast<qsizetype>(SingleInstance::kMaxMessageBytes) + 10, 'b'));
    socket.waitForBytesWritten(2000);
    closed = socket.waitForDisconnected(5000);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed.load(); }, 5000));
  peer.join();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace brivel::app
