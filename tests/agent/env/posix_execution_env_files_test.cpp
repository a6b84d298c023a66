/*
 * Checks the file operations of PosixExecutionEnv against a real directory on disk. The fixture
 * holds a TestDirectory and an environment built on it; the tests prepare items with plain streams
 * and std::filesystem, act through the environment, then look at the disk again by independent
 * means. Failures go through expectStorageFailure, which demands both the failure kind and the
 * path as the caller spelled it, while fileInfo and listDir are held to FileError instead. The
 * later tests build further environments on the same directory, and because destroying one waits
 * for its sweep of stale temporary items, they can check the result straight afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/env/execution_env_test_support.hpp"
#include "agent/env/file_error.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/private_temp_directory.hpp"
#include "agent/env/split_lines.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

class PosixExecutionEnvFiles : public ::testing::Test {
 protected:
  // Passing settings() here works because directory_ is declared, and so constructed, before env_.
  PosixExecutionEnvFiles() : env_(directory_.path(), settings()) {}

  // Puts the temporary directory below directory_, so that temporary items and sweeps stay inside
  // the test's own tree. Tests that need other settings take this result and change single fields.
  PosixExecutionEnvSettings settings() const {
    PosixExecutionEnvSettings result;
    result.temporaryDirectory = directory_ / "private";
    return result;
  }

  // Does not create parent directories, and a failed open passes silently, so a name such as
  // "d/sub/deep" needs "d/sub" to exist first.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  std::string read(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  // Must stay ahead of env_: the environment is built from its path, and reverse destruction ends
  // the environment before this member goes.
  TestDirectory directory_;
  PosixExecutionEnv env_;
};

// Accepts the 8-4-4-4-12 grouping: the dashes fall at 8, then 8+1+4 = 13, 18 and 23. Lower-case
// digits are refused.
bool isUpperCaseUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    const bool isDash = index == 8 || index == 13 || index == 18 || index == 23;
    const bool isHex =
        (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
    // A dash position must hold a dash and each other position a hex digit, so a dash in the wrong
    // place fails as well.
    if (isDash ? character != '-' : !isHex) return false;
  }
  return true;
}

// `path` is `directory` + "/" + `prefix` + a 36-character upper-case UUID + `suffix`.
bool isTempFileName(const std::string& path, const std::string& directory,
                    const std::string& prefix, const std::string& suffix) {
  const auto head = directory + "/" + prefix;
  // The length is compared first, which keeps both substr calls below in range. rfind with
  // position 0 tests only for a prefix.
  if (path.size() != head.size() + 36 + suffix.size() || path.rfind(head, 0) != 0) return false;
  return isUpperCaseUuid(std::string_view(path).substr(head.size(), 36)) &&
         path.substr(head.size() + 36) == suffix;
}

// The failure as StorageFailure: `expectedKind` and the path exactly as given.
void expectStorageFailure(const std::function<void()>& operation, StorageFailure::Kind kind,
                          const std::string& path) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    // An ASSERT leaves only this helper, so the calling test goes on. An exception of another type
    // is not caught here and fails the whole test.
    ASSERT_EQ(error.kind(), AgentError::Kind::storage);
    const auto* failure = error.getIf<StorageFailure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), kind);
    const std::string prefix =
        kind == StorageFailure::Kind::readFailed ? "Read failed at " : "Write failed at ";
    // Only the start of the message is fixed; the reason after the colon depends on the system, so
    // it is printed rather than compared.
    EXPECT_EQ(std::string(error.what()).rfind(prefix + path + ": ", 0), 0u) << error.what();
  }
}

TEST_F(PosixExecutionEnvFiles, ReadsBytesAndTextWithReplacementCharacters) {
  // The explicit length keeps the zero byte, at which a plain C string would end.
  write("bin", std::string("a\xff\x00z", 4));
  EXPECT_EQ(env_.readBinaryFile(directory_ / "bin"), std::string("a\xff\x00z", 4));
  // The invalid byte 0xFF becomes the three bytes of U+FFFD while the zero byte stays, so 4 bytes
  // turn into 1 + 3 + 1 + 1 = 6.
  EXPECT_EQ(env_.readTextFile(directory_ / "bin"), std::string("a\xEF\xBF\xBD\x00z", 6));
  write("text", "héllo\n");
  EXPECT_EQ(env_.readTextFile(directory_ / "text"), "héllo\n");

  expectStorageFailure([&] { (void)env_.readTextFile(directory_ / "missing"); },
                       StorageFailure::Kind::readFailed, directory_ / "missing");
  expectStorageFailure([&] { (void)env_.readBinaryFile(directory_.path()); },
                       StorageFailure::Kind::readFailed, directory_.path());
}

TEST_F(PosixExecutionEnvFiles, ReadsAWindowOfLinesAcrossReadBuffers) {
  // About 2.4 MB: many read buffers, so lines straddle their edges.
  std::string text;
  for (int n = 1; n <= 200'000; ++n) text += "line " + std::to_string(n) + "\r\n";
  text += "last \xff";
  write("lines", text);
  // Larger than the whole text, so counting past the window runs to the end of the file.
  constexpr int64_t kPlenty = int64_t{1} << 30;

  const auto middle = env_.readTextLines(directory_ / "lines", {123'456, 3, kPlenty, kPlenty}, nullptr);
  EXPECT_EQ(middle.lines,
            (std::vector<std::string>{"line 123456", "line 123457", "line 123458"}));
  EXPECT_EQ(middle.lineCount, 200'001);
  EXPECT_TRUE(middle.isCountComplete);
  // Five lines are asked for but two are left: the window comes back short instead of failing.
  const auto end = env_.readTextLines(directory_ / "lines", {200'000, 5, kPlenty, kPlenty}, nullptr);
  EXPECT_EQ(end.lines, (std::vector<std::string>{"line 200000", "last \uFFFD"}));

  // Counting stops after 1000 bytes past the window: the count is only a lower bound.
  const auto early = env_.readTextLines(directory_ / "lines", {1, 1, kPlenty, 1000}, nullptr);
  EXPECT_EQ(early.lines, std::vector<std::string>{"line 1"});
  EXPECT_FALSE(early.isCountComplete);
  EXPECT_GT(early.lineCount, 60);
  EXPECT_LT(early.lineCount, 200);
}

TEST_F(PosixExecutionEnvFiles, ReadsAWindowFarIntoALargeFile) {
  // Over 8 MiB, so the lines before a window are counted ahead on several threads in 2 MiB
  // blocks. Lines of 16 bytes put a line feed on the last byte of every block and read buffer;
  // one line of 17 bytes after the first block shifts the rest by one, so from then on a
  // block ends with the "\r" of a "\r\n" and the line feed starts the next one.
  constexpr int64_t kBlockLines = 2 * 1'048'576 / 16;
  std::string text;
  for (int64_t n = 1; n <= 5 * kBlockLines; ++n) {
    auto line = std::to_string(n);
    // Pads with zeros to 14 digits, which with "\r\n" makes 16 bytes. Only line kBlockLines + 1
    // gets 15 digits and thus 17 bytes. The total is five blocks plus one byte, about 10 MiB.
    line.insert(0, (n == kBlockLines + 1 ? 15 : 14) - line.size(), '0');
    text += line + "\r\n";
  }
  write("large", text);
  // Splitting the text in memory gives the expected lines and count independently of the file
  // reader.
  const auto lines = splitLines(text);
  const auto total = static_cast<int64_t>(lines.size());
  constexpr int64_t kPlenty = int64_t{1} << 30;
  // The window from kBlockLines - 2 ends with the first block and with a read buffer.
  for (const int64_t first :
       {kBlockLines - 2, kBlockLines, kBlockLines + 1, kBlockLines + 2, 2 * kBlockLines,
        2 * kBlockLines + 1, 2 * kBlockLines + 2, total, total + 1, total + 7}) {
    SCOPED_TRACE(first);
    const auto window =
        env_.readTextLines(directory_ / "large", {first, 3, kPlenty, kPlenty}, nullptr);
    std::vector<std::string> expected;
    for (int64_t n = first; n <= total && n < first + 3; ++n) {
      // Line numbers start at 1 and the vector at 0, hence n - 1.
      expected.emplace_back(lines[static_cast<std::size_t>(n - 1)]);
    }
    EXPECT_EQ(window.lines, expected);
    EXPECT_EQ(window.lineCount, total);
    EXPECT_TRUE(window.isCountComplete);
  }
  // The count past the window still stops at its allowance: 100 bytes are 6 whole lines.
  const auto bounded =
      env_.readTextLines(directory_ / "large", {3 * kBlockLines, 1, kPlenty, 100}, nullptr);
  EXPECT_EQ(bounded.lines, std::vector<std::string>{std::string(lines[3 * kBlockLines - 1])});
  EXPECT_FALSE(bounded.isCountComplete);
  EXPECT_EQ(bounded.lineCount, 3 * kBlockLines + 7);
}

TEST_F(PosixExecutionEnvFiles, ReadingLinesRefusesWhatIsNoRegularFile) {
  const TextLineWindow window{1, 10, 1000, 1000};
  const auto fifo = directory_ / "fifo";
  // Fatal on failure, since without the pipe the next check would see a missing file, fail with
  // the same kind and path, and prove nothing about pipes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe without a writer would block a plain open and never end a read.
  expectStorageFailure([&] { (void)env_.readTextLines(fifo, window, nullptr); },
                       StorageFailure::Kind::readFailed, fifo);
  expectStorageFailure([&] { (void)env_.readTextLines(directory_ / "missing", window, nullptr); },
                       StorageFailure::Kind::readFailed, directory_ / "missing");
  expectStorageFailure([&] { (void)env_.readTextLines(directory_.path(), window, nullptr); },
                       StorageFailure::Kind::readFailed, directory_.path());
}

// The read tool's image path: the item is opened first and checked through that descriptor,
// so a pipe never blocks it and a file over the cap is never read.
TEST_F(PosixExecutionEnvFiles, ReadsARegularFileWholeOnlyWithinItsCap) {
  write("small", "12345");
  // The cap is inclusive: 5 bytes pass a cap of 5. With a cap of 4 the size is still reported, but
  // without bytes.
  EXPECT_EQ(env_.readRegularFile(directory_ / "small", 5, nullptr),
            (CappedFileContents{.size = 5, .bytes = "12345"}));
  EXPECT_EQ(env_.readRegularFile(directory_ / "small", 4, nullptr),
            (CappedFileContents{.size = 5, .bytes = std::nullopt}));
  // Sparse: as large as the file system says, without taking the disk.
  const auto huge = directory_ / "huge";
  // resize_file needs an existing file, so an empty one is made first. The 3 GiB it grows to also
  // exceed what a signed 32-bit size could hold.
  write("huge", "");
  std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);
  EXPECT_EQ(env_.readRegularFile(huge, 1'048'576, nullptr),
            (CappedFileContents{.size = int64_t{3} << 30, .bytes = std::nullopt}));

  const auto fifo = directory_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe, an endless device and a directory stand for the kinds of item that must be refused;
  // the message is checked so that some other read error does not pass for the refusal.
  for (const auto& path : {fifo, std::string("/dev/zero"), directory_.path()}) {
    SCOPED_TRACE(path);
    try {
      (void)env_.readRegularFile(path, 1'048'576, nullptr);
      ADD_FAILURE() << "expected a refusal";
    } catch (const AgentError& error) {
      EXPECT_NE(std::string(error.what()).find("Not a regular file"), std::string::npos);
    }
  }
  expectStorageFailure([&] { (void)env_.readRegularFile(directory_ / "missing", 10, nullptr); },
                       StorageFailure::Kind::readFailed, directory_ / "missing");

  // The signal is cancelled before the call, and the file and cap are a pair that succeeded above,
  // so only the cancellation can cause the throw.
  const auto cancelled = std::make_shared<platform::CancellationSignal>();
  cancelled->cancel();
  EXPECT_THROW((void)env_.readRegularFile(directory_ / "small", 5, cancelled),
               platform::CancellationError);
}

// The mode is set to one a newly created file would not have, so a replacement that forgets to
// carry it over shows up.
TEST_F(PosixExecutionEnvFiles, WriteReplacesAtomicallyKeepsModeAndCreatesNoParents) {
  const auto path = directory_ / "script.sh";
  env_.writeFile(path, "one");
  EXPECT_EQ(read(path), "one");
  ::chmod(path.c_str(), 0750);
  env_.writeFile(path, "two");
  EXPECT_EQ(read(path), "two");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_.path()), fs::directory_iterator()), 1);

  const auto orphan = directory_ / "no/such/dir/file";
  expectStorageFailure([&] { env_.writeFile(orphan, "x"); }, StorageFailure::Kind::writeFailed,
                       orphan);
  // Checks the topmost missing parent: if it is absent, nothing below it was created.
  EXPECT_FALSE(fs::exists(directory_ / "no"));
}

TEST_F(PosixExecutionEnvFiles, WriteThroughALinkReplacesItsTarget) {
  write("target", "old");
  fs::create_symlink(directory_ / "target", directory_ / "link");
  env_.writeFile(directory_ / "link", "new");
  // Replacing the link's own directory entry would turn it into a regular file and leave the
  // target with the old text, so both sides are checked.
  EXPECT_TRUE(fs::is_symlink(directory_ / "link"));
  EXPECT_EQ(read(directory_ / "target"), "new");
}

TEST_F(PosixExecutionEnvFiles, AppendCreatesOrExtends) {
  const auto path = directory_ / "log";
  env_.appendFile(path, "a");
  EXPECT_EQ(read(path), "a");
  env_.appendFile(path, "bc");
  EXPECT_EQ(read(path), "abc");
  // Creating the file on demand does not extend to its parent directory.
  expectStorageFailure([&] { env_.appendFile(directory_ / "none/x", "a"); },
                       StorageFailure::Kind::writeFailed, directory_ / "none/x");
}

TEST_F(PosixExecutionEnvFiles, FileInfoDescribesTheItemItself) {
  write("file", "12345");
  fs::create_directory(directory_ / "dir");
  fs::create_directory_symlink(directory_ / "dir", directory_ / "link");

  const auto file = env_.fileInfo(directory_ / "file");
  EXPECT_EQ(file.path, directory_ / "file");
  EXPECT_EQ(file.name, "file");
  EXPECT_TRUE(file.isFile);
  EXPECT_FALSE(file.isDirectory || file.isSymlink);
  EXPECT_EQ(file.size, 5);
  EXPECT_TRUE(file.modifiedAt.has_value());

  // The link points to a directory, yet isDirectory is false: the link is described without being
  // followed.
  const auto link = env_.fileInfo(directory_ / "link");
  EXPECT_TRUE(link.isSymlink);
  EXPECT_FALSE(link.isDirectory || link.isFile);
  // The size of a symbolic link is the length of the target path stored in it.
  EXPECT_EQ(link.size, static_cast<int64_t>((directory_ / "dir").size()));

  // The trailing slash must not yield an empty name, and the root, which has no last component, is
  // named "/".
  const auto dir = env_.fileInfo(directory_ / "dir/");
  EXPECT_TRUE(dir.isDirectory);
  EXPECT_EQ(dir.name, "dir");
  EXPECT_EQ(env_.fileInfo("/").name, "/");
}

TEST_F(PosixExecutionEnvFiles, FileInfoAndListDirThrowClassifiedFileErrors) {
  write("file", "x");
  // Each operation runs only inside the loop, where its error can be caught and matched with the
  // row's code and path.
  const struct {
    const char* name;
    std::function<void()> operation;
    std::string path;
    FileError::Code code;
  } cases[] = {
      {"missing item", [&] { (void)env_.fileInfo(directory_ / "missing"); }, directory_ / "missing",
       FileError::Code::notFound},
      {"missing directory", [&] { (void)env_.listDir(directory_ / "missing"); },
       directory_ / "missing", FileError::Code::notFound},
      {"listing a file", [&] { (void)env_.listDir(directory_ / "file"); }, directory_ / "file",
       FileError::Code::notDirectory},
      {"through a file", [&] { (void)env_.fileInfo(directory_ / "file/x"); }, directory_ / "file/x",
       FileError::Code::notDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.operation();
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.path(), c.path);
      // Pins the layout of the whole message: the code in brackets, the path, then the bare
      // message().
      EXPECT_EQ(error.what(),
                "[" + std::string(toString(c.code)) + "] " + c.path + ": " + error.message());
    }
  }
}

TEST_F(PosixExecutionEnvFiles, ListDirIsShallowWithHiddenEntriesAndOneSlash) {
  fs::create_directory(directory_ / "d");
  EXPECT_TRUE(env_.listDir(directory_ / "d").empty());
  write("d/.hidden", "");
  fs::create_directory(directory_ / "d/sub");
  write("d/sub/deep", "");
  // The trailing slash on the argument must not double up in the entry paths. The file in d/sub
  // must not be listed, as it lies one level down.
  auto entries = env_.listDir(directory_ / "d/");
  // Directory order is unspecified, so the entries are sorted; '.' sorts before 's', which puts
  // .hidden first.
  std::sort(entries.begin(), entries.end(),
            [](const FileInfo& left, const FileInfo& right) { return left.name < right.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, directory_ / "d/.hidden");
  EXPECT_TRUE(entries[0].isFile);
  EXPECT_EQ(entries[1].path, directory_ / "d/sub");
  EXPECT_TRUE(entries[1].isDirectory);
}

TEST_F(PosixExecutionEnvFiles, RealPathResolvesLinksAndKeepsMissingParts) {
  fs::create_directory(directory_ / "real");
  fs::create_directory_symlink(directory_ / "real", directory_ / "alias");
  // The test directory may itself be reached through a link, so the expectation starts from its
  // canonical form.
  const auto canonical = fs::canonical(directory_.path()).string();
  // alias becomes real, "." disappears, "x/.." cancels out although x does not exist, and the
  // missing last part is kept without its slash.
  EXPECT_EQ(env_.realPath(directory_ / "alias/./x/../missing/"), canonical + "/real/missing");
  EXPECT_EQ(env_.realPath("/"), "/");
  const auto relative = env_.realPath("some/relative");
  EXPECT_EQ(relative.front(), '/');
  // A relative path is resolved against the process's current directory, not the directory given
  // to the environment.
  EXPECT_EQ(relative, fs::weakly_canonical(fs::current_path() / "some/relative").string());
}

TEST_F(PosixExecutionEnvFiles, ExistsFollowsLinks) {
  write("file", "");
  fs::create_symlink(directory_ / "nowhere", directory_ / "dangling");
  EXPECT_TRUE(env_.exists(directory_ / "file"));
  EXPECT_TRUE(env_.exists(directory_.path()));
  EXPECT_FALSE(env_.exists(directory_ / "missing"));
  // The link itself is there, but its target is not, and the target decides.
  EXPECT_FALSE(env_.exists(directory_ / "dangling"));
}

TEST_F(PosixExecutionEnvFiles, CreateDir) {
  env_.createDir(directory_ / "a/b/c", true);
  EXPECT_TRUE(fs::is_directory(directory_ / "a/b/c"));
  // Repeating a recursive creation is no error; without recursion an existing directory is one, as
  // the first row below shows.
  env_.createDir(directory_ / "a/b/c", true);
  env_.createDir(directory_ / "single", false);
  EXPECT_TRUE(fs::is_directory(directory_ / "single"));
  write("file", "");

  // Recursion tolerates existing directories only: a file at the path, or in place of a parent,
  // still fails.
  const struct {
    const char* name;
    std::string path;
    bool recursive;
  } failures[] = {
      {"existing, not recursive", directory_ / "single", false},
      {"missing parent, not recursive", directory_ / "x/y", false},
      {"a file in the way", directory_ / "file", true},
      {"below a file", directory_ / "file/sub", true},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    expectStorageFailure([&] { env_.createDir(c.path, c.recursive); },
                         StorageFailure::Kind::writeFailed, c.path);
  }
}

TEST_F(PosixExecutionEnvFiles, RemoveHonoursRecursiveAndForce) {
  write("file", "");
  fs::create_symlink(directory_ / "file", directory_ / "link");
  fs::create_directory(directory_ / "empty");
  fs::create_directories(directory_ / "tree/sub");
  write("tree/sub/leaf", "");

  env_.remove(directory_ / "link", false, false);
  // symlink_status looks at the link itself. A plain exists follows it, so it could not tell a
  // removed link from a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(directory_ / "link")));
  EXPECT_TRUE(fs::exists(directory_ / "file"));
  env_.remove(directory_ / "file", false, false);
  // An empty directory needs no recursion.
  env_.remove(directory_ / "empty", false, false);
  EXPECT_FALSE(fs::exists(directory_ / "empty"));

  expectStorageFailure([&] { env_.remove(directory_ / "tree", false, false); },
                       StorageFailure::Kind::writeFailed, directory_ / "tree");
  EXPECT_TRUE(fs::exists(directory_ / "tree/sub/leaf"));
  // The arguments are recursive, then force. Force alone silences the failure but does not empty
  // the directory, so the leaf survives.
  env_.remove(directory_ / "tree", false, true);
  EXPECT_TRUE(fs::exists(directory_ / "tree/sub/leaf"));
  env_.remove(directory_ / "tree", true, false);
  EXPECT_FALSE(fs::exists(directory_ / "tree"));

  expectStorageFailure([&] { env_.remove(directory_ / "missing", true, false); },
                       StorageFailure::Kind::writeFailed, directory_ / "missing");
  // The same call without force failed just above: force is what makes a missing item acceptable.
  env_.remove(directory_ / "missing", true, true);
}

TEST_F(PosixExecutionEnvFiles, TemporaryItemsArePrivateAndNamedByPrefixAndSuffix) {
  const auto privateDirectory = directory_ / "private";
  // Uses lstat so that a link would show its own mode and not that of its target.
  const auto expectMode = [](const std::string& path, unsigned mode) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 07777, mode) << path;
  };
  const auto plainFile = env_.createTempFile(std::nullopt, std::nullopt);
  EXPECT_TRUE(isTempFileName(plainFile, privateDirectory, "tmp.", "")) << plainFile;
  const auto namedFile = env_.createTempFile("bash-output", ".txt");
  EXPECT_TRUE(isTempFileName(namedFile, privateDirectory, "bash-output.", ".txt")) << namedFile;
  EXPECT_EQ(fs::file_size(namedFile), 0u);
  const auto plainDirectory = env_.createTempDir(std::nullopt);
  // Directories end in six generated characters where files carry a UUID, so only the prefix and
  // the length can be compared.
  EXPECT_EQ(plainDirectory.size(), (privateDirectory + "/tmp.XXXXXX").size());
  EXPECT_EQ(plainDirectory.rfind(privateDirectory + "/tmp.", 0), 0u);
  EXPECT_TRUE(fs::is_directory(plainDirectory));

  expectMode(privateDirectory, 0700);
  expectMode(plainFile, 0600);
  expectMode(namedFile, 0600);
  expectMode(plainDirectory, 0700);

  // Cleanup leaves temporary items in place, so their paths stay usable afterwards; removal by age
  // is tested separately below.
  env_.cleanup();
  EXPECT_TRUE(fs::exists(namedFile));
  EXPECT_TRUE(fs::exists(plainDirectory));
}

TEST_F(PosixExecutionEnvFiles, TemporaryItemFailuresAreErrors) {
  // A name that would leave the private directory is refused, not created elsewhere.
  EXPECT_THROW((void)env_.createTempFile("../escape", ".txt"), AgentError);
  // The reported path is the name template, with its six X's still unfilled.
  expectStorageFailure([&] { (void)env_.createTempDir("a/b"); }, StorageFailure::Kind::writeFailed,
                       directory_ / "private/a/b.XXXXXX");

  // A private directory that is really a link (planted by someone else) is refused.
  fs::create_directory(directory_ / "elsewhere");
  fs::create_directory_symlink(directory_ / "elsewhere", directory_ / "planted");
  PosixExecutionEnvSettings planted;
  planted.temporaryDirectory = directory_ / "planted";
  // Building the environment on the link does not throw; the refusal comes with the first
  // temporary item.
  const PosixExecutionEnv env(directory_.path(), planted);
  expectStorageFailure([&] { (void)env.createTempFile("x", ""); },
                       StorageFailure::Kind::writeFailed, directory_ / "planted");
  // Shows that nothing was created through the link before the refusal.
  EXPECT_TRUE(fs::is_empty(directory_ / "elsewhere"));

  // The directory's mode is narrowed when it is wider.
  fs::create_directory(directory_ / "wide");
  ::chmod((directory_ / "wide").c_str(), 0777);
  PosixExecutionEnvSettings wide;
  wide.temporaryDirectory = directory_ / "wide";
  (void)PosixExecutionEnv(directory_.path(), wide).createTempFile("x", "");
  struct stat status {};
  ASSERT_EQ(::stat((directory_ / "wide").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(PosixExecutionEnvFiles, StaleTemporaryItemsAreRemovedOnceAnEnvironmentIsMade) {
  const auto fresh = env_.createTempFile("fresh", "");
  const auto old = env_.createTempFile("old", "");
  const auto oldDirectory = env_.createTempDir("old");
  // Written before the directory is aged, since adding an entry renews a directory's modification
  // time. It also makes the sweep remove a directory that is not empty.
  write("private/" + fs::path(oldDirectory).filename().string() + "/inner", "x");
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(old, longAgo);
  fs::last_write_time(oldDirectory, longAgo);

  // The sweep runs beside the new environment; its end is certain once that is destroyed.
  auto everyTime = settings();
  // With no interval, an earlier sweep of this directory cannot hold off the one under test.
  everyTime.staleItemSweepInterval = std::chrono::seconds(0);
  { const PosixExecutionEnv later(directory_.path(), everyTime); }
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(oldDirectory));
}

// A session can last longer than the sweep's age, and another instance of the app sweeps the
// same folder: a confined environment's own folder (its commands' scratch folder inside) stays
// while the environment lasts, however old, and goes with the next sweep after it.
TEST_F(PosixExecutionEnvFiles, ALiveSessionsFolderOutlastsTheSweep) {
  auto confined = settings();
  confined.confineCommands = true;
  // Named, so that no mechanism is tried: no command runs here.
  confined.confinementMechanism = ConfinementMechanism::landlock;
  auto sweeping = settings();
  sweeping.staleItemSweepInterval = std::chrono::seconds(0);
  // Building and at once destroying an environment amounts to one complete sweep.
  const auto sweep = [&] { const PosixExecutionEnv later(directory_.path(), sweeping); };
  const auto age = [](const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
  };
  // Held by pointer so that reset() can end the environment in the middle of the test.
  auto live = std::make_unique<PosixExecutionEnv>(directory_.path(), confined);
  const auto folder = fs::path(live->createTempDir("monitor")).parent_path();
  // A confined environment puts its items in a folder of its own below the private directory. If
  // the parent were the private directory itself, the checks below would age and test the wrong
  // folder.
  ASSERT_NE(folder, directory_ / "private");
  // Comes after createTempDir, whose new entry would otherwise make the folder look recent again.
  age(folder);
  sweep();
  EXPECT_TRUE(fs::exists(folder));
  // The file tools cannot take the mark away.
  EXPECT_THROW(live->remove((folder / PrivateTempDirectory::kInUseName).string(), false, false),
               AgentError);
  live.reset();
  // Aged once more because any change to the folder's entries while the environment ended would
  // have renewed its time.
  age(folder);
  sweep();
  EXPECT_FALSE(fs::exists(folder));
}

// A directory that thousands of items have gone through is swept once in a while, not at every
// start: a sweep holds for the interval, in any process, and one that never finished holds
// nothing.
TEST_F(PosixExecutionEnvFiles, ASweepHoldsForItsIntervalAcrossEnvironments) {
  auto hourly = settings();
  const fs::path swept = directory_ / "swept";
  hourly.temporaryDirectory = swept;
  hourly.staleItemSweepInterval = std::chrono::hours(1);
  fs::create_directory(swept);
  const auto stamp = swept / PrivateTempDirectory::kSweepStampName;
  const auto now = fs::file_time_type::clock::now();
  int items = 0;
  // Tells whether a new environment sweeps after `prepare` has altered the stamp. The first
  // environment makes sure a sweep has happened, the old item is added after it, and the item's
  // absence at the end shows that the next one swept. Each call numbers its item afresh, so one
  // left by an earlier call cannot confuse the result.
  const auto sweepsAfter = [&](const std::function<void()>& prepare) {
    { const PosixExecutionEnv first(directory_.path(), hourly); }
    const auto old = swept / ("old" + std::to_string(++items));
    write("swept/" + old.filename().string(), "x");
    fs::last_write_time(old, now - std::chrono::hours(48));
    prepare();
    { const PosixExecutionEnv next(directory_.path(), hourly); }
    return !fs::exists(old);
  };
  // An untouched stamp is younger than the hour, so the old item stays.
  EXPECT_FALSE(sweepsAfter([] {}));
  // Two hours exceed the interval of one. last_write_time throws for a missing file, so this also
  // requires that the first environment has left its stamp by the time it is destroyed.
  EXPECT_TRUE(sweepsAfter([&] { fs::last_write_time(stamp, now - std::chrono::hours(2)); }));
  // Without a stamp there is no finished sweep to rely on, so the next environment sweeps.
  EXPECT_TRUE(sweepsAfter([&] { fs::remove(stamp); }));
  // A stamp from the future (the clock was set back) does not hold.
  EXPECT_TRUE(sweepsAfter([&] { fs::last_write_time(stamp, now + std::chrono::hours(2)); }));
}

}  // namespace
}  // namespace brivel::agent
