/*
 * Exercises reading, appending and replacing log segments against real files in a scratch
 * directory, then the choice of a fallback log root. One rule ties the segment tests together: a
 * line exists once its line feed is written. Readers therefore leave out a piece after the last
 * line feed, and appenders cut that piece off before they write. The later tests cover what must
 * be refused, such as symbolic links and FIFOs, and the private modes that directories and
 * replaced files end up with.
 */
#include "agent/harness/event_log_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/event_log_root.hpp"
#include "agent/harness/event_log_test_support.hpp"
#include "platform/file/file_contents.hpp"

namespace brivel::agent {
namespace {

using history_testing::readBytes;
using history_testing::ScratchDirectory;
using history_testing::writeBytes;

// A piece counts by its line feed, not by its content: "a\n\nb\n" gives "a" and "b", while an
// unfinished record gives nothing even when it is all the bytes there are.
TEST(EventLogFiles, CompleteLinesLeaveOutBlankAndUnfinishedPieces) {
  const struct {
    std::string_view bytes;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\n\nb\n", {"a", "b"}},
      {"a\n{\"type\":\"en", {"a"}},
      {"{\"type\":\"en", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(event_log_files::completeLines(c.bytes), c.lines);
  }
}

// A line and the offset it starts at, as forEachCompleteLine visits them.
using VisitedLine = std::pair<std::size_t, std::string>;

// The visitor returns false once stopAfter lines are held, so the line that reaches the limit is
// still kept: with 2, the first call returns true and the second false. Each line is copied into a
// string, so the result does not depend on how long the reader's views stay valid.
std::vector<VisitedLine> visitedLines(const std::filesystem::path& path, bool mayBeCut,
                                      std::size_t stopAfter = SIZE_MAX) {
  std::vector<VisitedLine> visited;
  const auto isFound = event_log_files::forEachCompleteLine(
      path, mayBeCut, [&](std::size_t start, std::string_view line) {
        visited.emplace_back(start, line);
        return visited.size() < stopAfter;
      });
  // Stopping early still counts as found; false is what a missing segment gives.
  EXPECT_TRUE(isFound);
  return visited;
}

TEST(EventLogFiles, EveryCompleteLineIsVisitedWithWhereItStarts) {
  // Segments are read a megabyte or so at a time, mapped but for a last piece or copied
  // whole: lines longer than a read, and pieces ending on either side of where the mapping
  // ends, must come out whole, as the lines of the bytes held at once do.
  constexpr std::size_t kMiB = 1024 * 1024;
  const auto line = [](std::size_t length, char fill) { return std::string(length, fill) + "\n"; };
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"blank lines and a torn piece", "a\n\nb\n{\"torn"},
      {"no line feed at all", std::string(3 * kMiB, 'x')},
      {"lines longer than a read", line(700 * 1024, 'a') + line(1536 * 1024, 'b') + line(10, 'c') +
                                       line(5 * kMiB, 'd') + std::string(1200 * 1024, 't')},
      {"many short lines",
       [&] {
         std::string bytes;
         // The fill runs from 'a' to 'z' and wraps, so lengths before the line feed move between
         // 4097 and 4122. Uneven lengths keep line ends from settling at one fixed place relative
         // to the reads.
         for (char fill = 'a'; bytes.size() < 3 * kMiB; fill = fill == 'z' ? 'a' : fill + 1) {
           bytes += line(4000 + static_cast<std::size_t>(fill), fill);
         }
         return bytes;
       }()},
  };
  const ScratchDirectory scratch;
  const auto path = scratch.path() / "segment.jsonl";
  for (const auto& c : cases) {
    writeBytes(path, c.bytes);
    std::vector<VisitedLine> expected;
    // Splits the bytes in memory as the reference. For "a\n\nb\n" with a torn piece behind it,
    // this gives "a" at 0, an empty line at 2 and "b" at 3. Blank lines are thus visited here,
    // though completeLines drops them, because each offset must stay true to the bytes.
    for (std::size_t start = 0, end = 0; (end = c.bytes.find('\n', start)) != std::string::npos;
         start = end + 1) {
      expected.emplace_back(start, c.bytes.substr(start, end - start));
    }
    // Both ways of reading must give the same lines for a segment that nobody is changing.
    for (const bool mayBeCut : {false, true}) {
      SCOPED_TRACE(c.name + (mayBeCut ? ", copied" : ", mapped"));
      EXPECT_EQ(visitedLines(path, mayBeCut), expected);
      // With fewer than two lines, begin() + 2 below would run past the end of the vector.
      if (expected.size() < 2) continue;
      EXPECT_EQ(visitedLines(path, mayBeCut, 2),
                std::vector<VisitedLine>(expected.begin(), expected.begin() + 2));
    }
  }
  // A missing segment is reported by the return value, with no exception and no call to the
  // visitor.
  EXPECT_FALSE(event_log_files::forEachCompleteLine(scratch.path() / "gone.jsonl", true,
                                                    [](std::size_t, std::string_view) {
                                                      ADD_FAILURE() << "visited a missing file";
                                                      return true;
                                                    }));
}

TEST(EventLogFiles, SegmentBeingWrittenIsReadWhileAnAppendCutsItsTornLine) {
  // The torn line has been read in part when the writer cuts it off and appends a longer line
  // in its place: the line visited is the new one whole, never the torn start with the new end.
  constexpr std::size_t kMiB = 1024 * 1024;
  // Three lines of 700 KiB end a little past 2100 KiB. With reads of exactly 1 MiB, the one that
  // completes the third line would also take in about 970 KiB of the torn line. The new line of
  // 1200 KiB ends beyond that point, so mixing old and new bytes would show in the result.
  const std::string whole[] = {std::string(700 * 1024, 'a'), std::string(700 * 1024, 'b'),
                               std::string(700 * 1024, 'c')};
  const std::string appended(1200 * 1024, 'n');
  const ScratchDirectory scratch;
  const auto path = scratch.path() / "segment.jsonl";
  writeBytes(path,
             whole[0] + "\n" + whole[1] + "\n" + whole[2] + "\n" + std::string(3 * kMiB, 't'));
  std::vector<std::string> visited;
  ASSERT_TRUE(
      event_log_files::forEachCompleteLine(path, true, [&](std::size_t, std::string_view line) {
        // The line is copied before the append below changes the segment under the reader.
        visited.emplace_back(line);
        // Appending from inside the visitor puts the cut at a fixed point of the read, with no
        // second thread to time. The size is 3 on one call only, so the new line's own visit does
        // not append again.
        if (visited.size() == 3) (void)event_log_files::appendLine(path, appended + "\n");
        return true;
      }));
  EXPECT_EQ(visited, (std::vector<std::string>{whole[0], whole[1], whole[2], appended}));
}

TEST(EventLogFiles, AppendCutsATornLastLineAndKeepsEveryCompleteOne) {
  // The tail is searched backwards a chunk of 64 KB at a time: torn lines longer than one
  // chunk and line feeds on a chunk's edge must be found as well as a short torn line.
  constexpr std::size_t kChunk = 64 * 1024;
  const std::string longLine(3 * kChunk, 'x');
  // What is kept runs up to and including the last line feed. In the chunk's edge case, that line
  // feed is byte 65535 and 65536 bytes of 'b' follow, so the last chunk holds no line feed and the
  // one before it ends with it.
  const struct {
    std::string name;
    std::string before;
    std::string kept;
  } cases[] = {
      {"empty", "", ""},
      {"whole lines", "first\nsecond\n", "first\nsecond\n"},
      {"short torn line", "first\nsecond\n{\"torn", "first\nsecond\n"},
      {"torn line only", "{\"torn only", ""},
      {"torn line longer than a chunk", "first\n" + longLine, "first\n"},
      {"torn line without any line feed", longLine, ""},
      {"line feed on a chunk's edge", std::string(kChunk - 1, 'a') + "\n" + std::string(kChunk, 'b'),
       std::string(kChunk - 1, 'a') + "\n"},
      {"long whole line", longLine + "\n", longLine + "\n"},
  };
  const ScratchDirectory scratch;
  const auto file = scratch.path() / "segment.jsonl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(file, c.before);
    // The result is the offset at which the new line starts, which is also the length left after
    // the cut: 13 for "first\nsecond\n" with a torn piece behind it.
    EXPECT_EQ(event_log_files::appendLine(file, "next\n"), c.kept.size());
    EXPECT_EQ(readBytes(file), c.kept + "next\n");
  }
}

TEST(EventLogFiles, KeptOpenFileTakesLinesWhileItKeepsItsName) {
  const ScratchDirectory scratch;
  const auto path = scratch.path() / "segment.jsonl";
  writeBytes(path, "");
  const auto file = event_log_files::openForAppending(path);
  // The last argument is where the previous line ended. It is std::nullopt here because nothing
  // has been appended through this open file yet.
  EXPECT_EQ(event_log_files::appendLineIfLinked(file, path, "a\n", std::nullopt), 0U);
  EXPECT_EQ(event_log_files::appendLineIfLinked(file, path, "b\n", 2), 2U);

  // Bytes past where the last line ended are looked at again: a torn piece is cut off.
  std::ofstream(path, std::ios::binary | std::ios::app) << "{\"torn";
  // The segment is 10 bytes long but the last line ended at 4, so the six torn bytes go and "c\n"
  // starts at 4.
  EXPECT_EQ(event_log_files::appendLineIfLinked(file, path, "c\n", 4), 4U);
  EXPECT_EQ(readBytes(path), "a\nb\nc\n");

  // On POSIX an open file can still be written after its name is gone, and such a line would be
  // lost. The result must say that nothing was taken, and the path must not come back.
  std::filesystem::remove(path);
  EXPECT_EQ(event_log_files::appendLineIfLinked(file, path, "d\n", 6), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(EventLogFiles, RefusesSymbolicLinksAndMissingFiles) {
  const ScratchDirectory scratch;
  const auto outside = scratch.path() / "outside.txt";
  writeBytes(outside, "keep\n");
  const auto link = scratch.path() / "000000-link.jsonl";
  std::filesystem::create_symlink(outside, link);

  EXPECT_THROW(event_log_files::appendLine(link, "x\n"), std::filesystem::filesystem_error);
  EXPECT_THROW((void)event_log_files::readFile(link), std::filesystem::filesystem_error);
  EXPECT_THROW(event_log_files::replaceFile(link, "{}", false), std::filesystem::filesystem_error);
  EXPECT_THROW(event_log_files::createNewFile(link), std::filesystem::filesystem_error);
  // Throwing is not enough: none of the four calls may have changed the link's target first.
  EXPECT_EQ(readBytes(outside), "keep\n");

  // Appending does not create a segment, so a missing one is an error; for reading, absence is an
  // ordinary result.
  EXPECT_THROW(event_log_files::appendLine(scratch.path() / "gone.jsonl", "x\n"),
               std::filesystem::filesystem_error);
  EXPECT_EQ(event_log_files::readFile(scratch.path() / "gone.jsonl"), std::nullopt);
}

// A manifest or segment that was a FIFO used to hang the log until something wrote to it.
TEST(EventLogFiles, RefusesFifosWithoutWaiting) {
  const ScratchDirectory scratch;
  const auto fifo = scratch.path() / "manifest.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO normally waits for the other end, so a regression here would show as a hanging
  // test.
  const std::function<void()> operations[] = {
      [&] { (void)event_log_files::readFile(fifo); },
      [&] { event_log_files::appendLine(fifo, "x\n"); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "used a FIFO as a log file";
    } catch (const std::filesystem::filesystem_error& error) {
      // Code and path are both compared, so an error raised for another reason does not pass.
      EXPECT_EQ(error.code(), platform::notARegularFileError());
      EXPECT_EQ(error.path1(), fifo);
    }
  }
}

TEST(EventLogFiles, PrivateDirectoryIsClosedToOthersAndNeverALink) {
  const ScratchDirectory scratch;
  const auto directory = scratch.path() / "logs" / "session";
  std::filesystem::create_directories(directory);
  // The mode is set explicitly because the umask limits what create_directories grants; the
  // directory must start open for 0700 to prove anything.
  std::filesystem::permissions(directory, std::filesystem::perms::all);
  event_log_files::preparePrivateDirectory(directory);
  struct stat status {};
  ASSERT_EQ(::stat(directory.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const auto link = scratch.path() / "planted";
  // The target is already private, so it is the link itself that must be refused.
  std::filesystem::create_directory_symlink(directory, link);
  EXPECT_THROW(event_log_files::preparePrivateDirectory(link), std::filesystem::filesystem_error);
}

TEST(EventLogFiles, AReplacedFileIsPrivateWhateverItsModeWas) {
  const ScratchDirectory scratch;
  const auto path = scratch.path() / "index.json";
  std::ofstream(path) << "old";
  // Starting from 0644 whatever the umask is, the 0600 below can only come from the replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  event_log_files::replaceFile(path, "new", false);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(EventLogRoot, StaysInPrivateDirectoriesAndTakesOnlyUuidSessionIds) {
  const AgentSessionID session{"9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d"};
  // An absolute runtime directory is preferred; a missing or relative one falls back to event-logs
  // under the home directory given.
  EXPECT_EQ(fallbackEventLogRoot(session, "/run/user/1000", "/home/ada/.brivel"),
            "/run/user/1000/brivel-event-logs/9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d");
  EXPECT_EQ(fallbackEventLogRoot(session, std::nullopt, "/home/ada/.brivel"),
            "/home/ada/.brivel/event-logs/9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d");
  EXPECT_EQ(fallbackEventLogRoot(session, "relative", "/home/ada/.brivel"),
            "/home/ada/.brivel/event-logs/9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d");
  // The id becomes the last part of the path, so "../../etc" would lead out of the root. Upper
  // case and an id one digit short are refused too: only the exact lower-case form passes.
  const std::string_view refused[] = {"../../etc",
                                      "/tmp/x",
                                      "",
                                      "9A7B6C5D-4E3F-4A1B-8C2D-3E4F5A6B7C8D",
                                      "9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8",
                                      "s1"};
  for (const auto id : refused) {
    SCOPED_TRACE(id);
    EXPECT_THROW((void)fallbackEventLogRoot(AgentSessionID{std::string(id)}, std::nullopt, "/h"),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace brivel::agent
