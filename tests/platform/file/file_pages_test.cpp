#include "platform/file/file_pages.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {
namespace {

// A file of several pages, so that a mapping and a copied tail both take part.
std::string sampleText() {
  std::string text;
  for (int line = 0; text.size() < 5 * 4096 + 100; ++line) {
    text += "line " + std::to_string(line) + "\n";
  }
  return text;
}

TEST(FilePages, ReadsTheFileWhateverPartIsCopied) {
  const auto text = sampleText();
  char name[] = "/tmp/brivel-file-pages-XXXXXX";
  const FileDescriptor file(::mkstemp(name));
  ASSERT_GE(file.get(), 0);
  ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  for (const std::size_t copied : {std::size_t{0}, std::size_t{4096}, text.size()}) {
    SCOPED_TRACE(copied);
    auto pages = FilePages::read(file.get(), text.size(), copied);
    EXPECT_EQ(pages.view(), text);
    // Giving back what was read, in steps that end inside a page and past the end, leaves
    // the rest as it was.
    for (const std::size_t offset : {std::size_t{100}, std::size_t{4096 + 7}, 3 * std::size_t{4096},
                                     text.size() - 1, text.size() + 4096}) {
      pages.releaseBefore(offset);
      const auto kept = std::min(offset, text.size() - 1);
      EXPECT_EQ(pages.view().substr(kept), text.substr(kept));
    }
  }
  // A size past the end gives what the file holds.
  EXPECT_EQ(FilePages::read(file.get(), text.size() + 10, 0).view(), text);
  EXPECT_EQ(FilePages::read(file.get(), 0, 0).view(), "");

  // Copied whole, the bytes outlive a writer cutting the file short, which would stop the
  // process had they been mapped.
  const auto copiedWhole = FilePages::read(file.get(), text.size(), text.size());
  ASSERT_EQ(::ftruncate(file.get(), 10), 0);
  EXPECT_EQ(copiedWhole.view(), text);
  std::remove(name);
}

}  // namespace
}  // namespace brivel::platform
