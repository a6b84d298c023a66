#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/session/session_listing_cache.hpp"

namespace brivel::agent {
namespace {

using Documents = SessionListingCache::Documents;

platform::FileStamp stamp(int64_t modifiedNs) {
  platform::FileStamp stamp;
  stamp.device = 7;
  stamp.inode = 42;
  stamp.mode = 040700;
  stamp.modifiedNs = modifiedNs;
  stamp.changedNs = modifiedNs + 1;
  stamp.size = 4096;
  return stamp;
}

SessionListingCache twoSessions() {
  SessionListingCache cache;
  cache.insert("__w/20250101_000000_a", Documents{stamp(1), R"({"id":"a"})", std::nullopt});
  cache.insert("__w/20250101_000001_b",
               Documents{stamp(2), R"({"id":"b"})", std::string(R"({"title":"B"})")});
  return cache;
}

TEST(SessionListingCache, KeepsDocumentsOnlyForAnUnchangedDirectory) {
  const auto cache = twoSessions();
  const auto* kept = cache.find("__w/20250101_000001_b", stamp(2));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->manifest, R"({"id":"b"})");
  EXPECT_EQ(kept->metadata, R"({"title":"B"})");
  EXPECT_EQ(cache.find("__w/20250101_000001_b", stamp(3)), nullptr);
  auto moved = stamp(2);
  moved.inode = 43;  // the same name over another directory
  EXPECT_EQ(cache.find("__w/20250101_000001_b", moved), nullptr);
  EXPECT_EQ(cache.find("__x/20250101_000001_b", stamp(2)), nullptr);
}

TEST(SessionListingCache, StoredFormReadsBackAndAnythingDamagedReadsAsEmpty) {
  const auto cache = twoSessions();
  const auto bytes = cache.encode();
  EXPECT_EQ(SessionListingCache::decode(bytes), cache);
  EXPECT_EQ(SessionListingCache::decode(SessionListingCache().encode()).size(), 0U);

  auto flipped = bytes;
  flipped[bytes.size() - 3] ^= 0x20;  // inside a document: the checksum catches it
  auto otherVersion = bytes;
  otherVersion[23] = '9';
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"cut short", bytes.substr(0, bytes.size() - 1)},
      {"a byte changed", flipped},
      {"another version", otherVersion},
      {"no header", bytes.substr(10)},
      {"empty", ""},
      {"only the header", bytes.substr(0, 33)},
  };
  for (const auto& [what, form] : damaged) {
    EXPECT_EQ(SessionListingCache::decode(form).size(), 0U) << what;
  }
}

TEST(SessionListingCache, LargeDocumentsAreNotKept) {
  SessionListingCache cache;
  const std::string large(SessionListingCache::kMaxDocumentBytes + 1, 'x');
  cache.insert("__w/a", Documents{stamp(1), large, std::nullopt});
  cache.insert("__w/b", Documents{stamp(1), "{}", large});
  EXPECT_EQ(cache.size(), 0U);
}

TEST(SessionListingCache, NextListingKeepsWhatWasListedAndIsNoneWhenNothingChanged) {
  using Reading = SessionListingCache::Reading;
  EXPECT_FALSE(twoSessions().next({Reading{"__w/20250101_000000_a", std::nullopt},
                                   Reading{"__w/20250101_000001_b", std::nullopt}}));

  // b has gone and c is new: the next cache holds a as it was and c as read.
  const auto next =
      twoSessions().next({Reading{"__w/20250101_000000_a", std::nullopt},
                          Reading{"__w/20250101_000002_c", Documents{stamp(5), "{}", {}}}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), 2U);
  EXPECT_NE(next->find("__w/20250101_000000_a", stamp(1)), nullptr);
  EXPECT_NE(next->find("__w/20250101_000002_c", stamp(5)), nullptr);
  EXPECT_EQ(next->find("__w/20250101_000001_b", stamp(2)), nullptr);

  // A session read afresh under a new stamp replaces what was kept of it.
  const auto reread = twoSessions().next(
      {Reading{"__w/20250101_000000_a", Documents{stamp(9), R"({"id":"a2"})", {}}},
       Reading{"__w/20250101_000001_b", std::nullopt}});
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->find("__w/20250101_000000_a", stamp(9))->manifest, R"({"id":"a2"})");
}

}  // namespace
}  // namespace brivel::agent
