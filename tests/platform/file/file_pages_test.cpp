#include "platform/file/file_pages.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {
namespace {

constexpr std::size_t kPage = 4096;

// A file of several pages, so that a mapping and a copied tail both take part.
std::string sampleText(std::size_t size = 5 * kPage + 100) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + "\n";
  return text;
}

class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    file_.reset(::mkstemp(name_));
    EXPECT_GE(file_.get(), 0);
    write(text);
  }
  ~TemporaryFile() { std::remove(name_); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // A descriptor of its own, as a reader opening the file by its name has.
  [[nodiscard]] FileDescriptor open() const { return FileDescriptor(::open(name_, O_RDONLY)); }
  void write(const std::string& text, off_t at = 0) const {
    EXPECT_EQ(::pwrite(file_.get(), text.data(), text.size(), at),
              static_cast<ssize_t>(text.size()));
  }
  void cut(off_t size) const { EXPECT_EQ(::ftruncate(file_.get(), size), 0); }

 private:
  char name_[32] = "/tmp/brivel-file-pages-XXXXXX";
  FileDescriptor file_;
};

// Everything the pages give, reading on from `keepFrom(size read so far)`.
template <class KeepFrom>
std::string readThrough(FilePages& pages, const KeepFrom& keepFrom) {
  while (pages.readMore(keepFrom(pages.view().size()))) {
  }
  return std::string(pages.view());
}

TEST(FilePages, ReadsTheFileWhateverPartIsCopied) {
  const auto text = sampleText();
  const TemporaryFile file(text);
  for (const std::size_t copied : {std::size_t{0}, kPage, text.size()}) {
    SCOPED_TRACE(copied);
    auto pages = FilePages::read(file.open(), text.size(), copied);
    // Only the mapped part is there before the tail is read.
    EXPECT_EQ(pages.view(), text.substr(0, (text.size() - copied) / kPage * kPage));
    EXPECT_EQ(readThrough(pages, [](std::size_t read) { return read; }), text);
    EXPECT_FALSE(pages.readMore(0));
    // Giving back what was read, in steps that end inside a page and past the end, leaves
    // the rest as it was.
    for (const std::size_t offset :
         {std::size_t{100}, kPage + 7, 3 * kPage, text.size() - 1, text.size() + kPage}) {
      pages.releaseBefore(offset);
      const auto kept = std::min(offset, text.size() - 1);
      EXPECT_EQ(pages.view().substr(kept), text.substr(kept));
    }
  }
  // A size past the end gives what the file holds.
  auto longer = FilePages::read(file.open(), text.size() + 10, 0);
  EXPECT_EQ(readThrough(longer, [](std::size_t read) { return read; }), text);
  auto none = FilePages::read(file.open(), 0, 0);
  EXPECT_FALSE(none.readMore(0));
  EXPECT_EQ(none.view(), "");
}

TEST(FilePages, CopiedTailIsReadAStepAtATimeAndKeptBytesAgainWithTheNext) {
  // Three steps and a bit: a reader that keeps nothing reads a step at a time; one that keeps
  // everything (a line longer than the file) reads at least as many new bytes as it keeps.
  const auto text = sampleText(3 * FilePages::kReadStep + 100);
  const TemporaryFile file(text);
  const struct {
    const char* name;
    std::size_t (*keepFrom)(std::size_t read);
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"keeping nothing",
       [](std::size_t read) { return read; },
       {FilePages::kReadStep, 2 * FilePages::kReadStep, 3 * FilePages::kReadStep, text.size()}},
      {"keeping everything",
       [](std::size_t) { return std::size_t{0}; },
       {FilePages::kReadStep, 2 * FilePages::kReadStep, text.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = FilePages::read(file.open(), text.size(), text.size());
    std::vector<std::size_t> sizes;
    while (pages.readMore(c.keepFrom(pages.view().size()))) sizes.push_back(pages.view().size());
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(pages.view(), text);
  }
}

TEST(FilePages, CopiedTailFollowsAWriterThatCutsTheFile) {
  // A file cut while its tail is read ends where it was cut, without stopping the process as a
  // mapping would; the bytes kept are read again, so a torn last line replaced meanwhile comes
  // back as its replacement, never half old and half new.
  const auto text = sampleText(2 * FilePages::kReadStep + 100);
  const auto torn = text.size() - 50;
  const TemporaryFile file(text);
  auto pages = FilePages::read(file.open(), text.size(), text.size());
  ASSERT_TRUE(pages.readMore(0));
  ASSERT_TRUE(pages.readMore(0));
  EXPECT_EQ(pages.view(), text.substr(0, 2 * FilePages::kReadStep));

  file.cut(static_cast<off_t>(torn));
  file.write(std::string(20, 'n'), static_cast<off_t>(torn));
  const auto keepFrom = 2 * FilePages::kReadStep - 10;
  EXPECT_TRUE(pages.readMore(keepFrom));
  EXPECT_EQ(pages.view(), text.substr(0, torn) + std::string(20, 'n'));
  EXPECT_FALSE(pages.readMore(keepFrom));

  // Cut below what was read: the view ends at the file's new end.
  file.cut(static_cast<off_t>(FilePages::kReadStep));
  EXPECT_FALSE(pages.readMore(keepFrom));
  auto again = FilePages::read(file.open(), text.size(), text.size());
  ASSERT_TRUE(again.readMore(0));
  file.cut(100);
  EXPECT_TRUE(again.readMore(50));
  EXPECT_EQ(again.view(), text.substr(0, 100));
  EXPECT_FALSE(again.readMore(50));
}

}  // namespace
}  // namespace brivel::platform
