/*
 * Checks a store of text values kept as one JSON object in a file, using real files in a temporary
 * folder. Several store objects are opened on the same path, and some tests also write the file
 * directly, so a read has to follow the file rather than what the object last saw. A write keeps
 * the keys it does not name and refuses a file it cannot read as an object. The other tests cover
 * threads, file modes and the default path, and put back the process settings they change.
 */
#include "app_runtime/support/preferences.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app_runtime/support/preferences_error.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart. A folder left by an
    // earlier process with the same id is cleared first.
    directory_ = fs::temp_directory_path() /
                 ("brivel-preferences-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  static std::string contentsOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }
  static void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next read. It truncates the file in place instead of replacing it.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path directory_;
};

TEST_F(PreferencesTest, WritesReadBackAndKeepOtherKeys) {
  const auto file = directory_ / "brivel" / "preferences.json";
  Preferences preferences(file);
  EXPECT_EQ(preferences.string("a"), std::nullopt);
  preferences.remove("a");
  EXPECT_FALSE(fs::exists(file)) << "removing from no document writes nothing";

  // The parent folder does not exist yet, so the first write has to make it.
  preferences.setString("a", "1");
  Preferences other(file);
  // This object never saw "a" being set, so its write must start from the file's content or it
  // would lose that key.
  other.setString("b", "2");
  EXPECT_EQ(preferences.string("a"), "1");
  EXPECT_EQ(preferences.string("b"), "2");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);

  preferences.remove("a");
  EXPECT_EQ(other.string("a"), std::nullopt);
  EXPECT_EQ(other.string("b"), "2");
}

TEST_F(PreferencesTest, NonTextValuesReadAsAbsentAndDamagedFilesAreNeverOverwritten) {
  const auto file = directory_ / "preferences.json";
  writeFile(file, R"({"n": 1, "s": "x"})");
  Preferences preferences(file);
  EXPECT_EQ(preferences.string("n"), std::nullopt);
  EXPECT_EQ(preferences.string("s"), "x");

  // The first text is no JSON at all, the second is valid JSON but not an object. Both read as
  // absent although "s" was read successfully just before, so the old value must not be served.
  for (const std::string damaged : {"not json", "[1]"}) {
    SCOPED_TRACE(damaged);
    writeFile(file, damaged);
    EXPECT_EQ(preferences.string("s"), std::nullopt);
    EXPECT_THROW(preferences.setString("s", "y"), PreferencesError);
    EXPECT_THROW(preferences.remove("s"), PreferencesError);
    EXPECT_EQ(contentsOf(file), damaged);
  }
}

TEST_F(PreferencesTest, KeptReadsFollowEveryWriterOfTheFile) {
  const auto file = directory_ / "preferences.json";
  Preferences preferences(file);
  Preferences otherProcess(file);
  preferences.setString("a", "1");
  EXPECT_EQ(preferences.string("a"), "1");

  // Another writer replaces the file atomically: a new file, a new stamp.
  otherProcess.setString("a", "2");
  EXPECT_EQ(preferences.string("a"), "2");

  // Writers that rewrite the file in place, within the same moment: the same size, possibly
  // the same file time. The copy of a file changed moments ago is never trusted.
  struct Case {
    const char* bytes;
    const char* expected;
  };
  // The first two texts have the same length, so size cannot tell them apart and the file time may
  // not either.
  for (const auto& item : {Case{R"({"a": "3"})", "3"}, Case{R"({"a": "4"})", "4"},
                           Case{R"({"a": "5", "b": "x"})", "5"}}) {
    SCOPED_TRACE(item.bytes);
    writeFile(file, item.bytes);
    EXPECT_EQ(preferences.string("a"), std::optional<std::string>(item.expected));
  }
  fs::remove(file);
  EXPECT_EQ(preferences.string("a"), std::nullopt);

  // Our own writes are read back at once, and other keys of the file survive them.
  writeFile(file, R"({"kept": "k"})");
  // The file was written directly just before, so this write has to read it again to keep the
  // "kept" key.
  preferences.setString("a", "6");
  EXPECT_EQ(preferences.string("a"), "6");
  EXPECT_EQ(preferences.string("kept"), "k");
  preferences.remove("a");
  EXPECT_EQ(preferences.string("a"), std::nullopt);
  EXPECT_EQ(otherProcess.string("kept"), "k");
}

using PreferencesThreads = PreferencesTest;

// One object is shared by two writers, each with its own key, and two readers. Every write
// replaces the whole document, so a writer working from an old copy could undo the other's last
// value; both keys must end at 199.
TEST_F(PreferencesThreads, ReadWhileOthersWrite) {
  const auto file = directory_ / "preferences.json";
  Preferences preferences(file);
  preferences.setString("fixed", "f");
  constexpr int kWrites = 200;
  {
    // The threads join when this vector is destroyed at the end of the block, so the checks after
    // it see every write finished.
    std::vector<std::jthread> threads;
    for (int writer = 0; writer < 2; ++writer) {
      threads.emplace_back([&, writer] {
        for (int index = 0; index < kWrites; ++index) {
          preferences.setString("w" + std::to_string(writer), std::to_string(index));
        }
      });
    }
    for (int reader = 0; reader < 2; ++reader) {
      threads.emplace_back([&] {
        for (int index = 0; index < kWrites; ++index) {
          ASSERT_EQ(preferences.string("fixed"), "f");
          (void)preferences.string("w0");
        }
      });
    }
  }
  EXPECT_EQ(preferences.string("w0"), std::to_string(kWrites - 1));
  EXPECT_EQ(preferences.string("w1"), std::to_string(kWrites - 1));
}

// With the usual umask the folders made for the file must not be readable by other users; a
// config folder that was already there is the user's and keeps its mode.
TEST_F(PreferencesTest, FoldersMadeForTheFileArePrivateAndExistingOnesKeepTheirMode) {
  const auto modeOf = [](const fs::path& path) {
    struct stat status {};
    // An ASSERT returns without a value, so it cannot be used in a lambda that returns the mode.
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  };
  const auto config = directory_ / ".config";
  const auto file = config / "brivel" / "preferences.json";
  const struct {
    const char* name;
    bool configExists;
    mode_t configMode;
  } cases[] = {
      {"existing config folder", true, 0755},
      {"no config folder", false, 0700},
  };
  // The mask belongs to the whole process, so it is put back after the loop. With 022 a folder
  // made by default gets 0777 less 022, which is 0755; a mode of 0700 therefore has to be asked
  // for explicitly.
  const mode_t umaskBefore = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the folder, or the second would find the one left by the first.
    fs::remove_all(config);
    if (c.configExists) fs::create_directory(config);
    Preferences(file).setString("server", "https://example.test");
    EXPECT_EQ(modeOf(config), c.configMode);
    EXPECT_EQ(modeOf(file.parent_path()), 0700U);
    EXPECT_EQ(modeOf(file), 0600U);
  }
  ::umask(umaskBefore);
}

TEST_F(PreferencesTest, DefaultFileFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The values are copied because setenv may invalidate the pointers getenv returned. Later the
  // old pointer is only compared with null.
  const std::string savedValue = saved ? saved : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", directory_.c_str(), 1);
  EXPECT_EQ(Preferences::defaultFile(), directory_ / "brivel" / "preferences.json");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", directory_.c_str(), 1);
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
  EXPECT_EQ(Preferences::defaultFile(), directory_ / ".config" / "brivel" / "preferences.json");
  ::setenv("HOME", savedHome.c_str(), 1);
  // A variable that was unset is removed again rather than left behind as an empty one.
  if (saved) {
    ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace brivel::runtime
