#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "agent/session/file_session_library.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

// Sub-agents fork a session while its own manager goes on appending to it. Every fork must
// open, and the source must keep every entry whose append returned.
TEST(FileSessionLibraryThreads, ForksOpenWhileTheSourceIsAppendedTo) {
  constexpr int kForks = 100;
  constexpr int kMaxAppends = 400;
  testing::TemporaryDirectory temporary;
  FileSessionLibrary library(temporary.path() / "lib");
  auto source = library.create(testing::inWorkspace("/w"));
  // Each fork copies the first entry alone, so the test times opening the source mid-append
  // rather than copying a long history a hundred times.
  const auto first = source.manager->appendCustomEntry("note", std::nullopt);
  std::atomic<bool> isForking = true;
  std::vector<std::string> acknowledged{first};
  std::exception_ptr appendFailure;
  {
    std::jthread appender([&] {
      try {
        for (int count = 0; count < kMaxAppends && isForking.load(); ++count) {
          acknowledged.push_back(source.manager->appendCustomEntry("note", std::nullopt));
        }
      } catch (...) {
        appendFailure = std::current_exception();
      }
    });
    for (int fork = 0; fork < kForks; ++fork) {
      SCOPED_TRACE(fork);
      const auto forked = library.fork(source.metadata, first, {"/w", true});
      ASSERT_NE(forked.manager, nullptr);
      EXPECT_EQ(testing::idsOf(forked.manager->getEntries()), std::vector<std::string>{first});
    }
    isForking = false;
  }
  if (appendFailure) std::rethrow_exception(appendFailure);
  const auto stored = library.open(source.metadata)->getEntries();
  EXPECT_EQ(testing::idsOf(stored), acknowledged);
  source.manager.reset();
  EXPECT_EQ(testing::idsOf(library.open(source.metadata)->getEntries()), acknowledged);
}

}  // namespace
}  // namespace brivel::agent
