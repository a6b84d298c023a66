/*
 * Exercises the cache that spares a listing from reading session documents again. A listing hands
 * its readings to next(), which returns the stored form of the following cache, or nothing if that
 * would be unchanged; decode() turns the form back into a cache, and find() gives out a kept
 * session only under matching stamps. The tests mostly go through this whole circle instead of
 * building a cache directly. They also damage the form on purpose, since a form that cannot be
 * relied on must read as an empty cache.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agent/session/session_listing_cache.hpp"
#include "platform/fnv1a.hpp"

namespace brivel::agent {
namespace {

using Documents = SessionListingCache::Documents;
using Reading = SessionListingCache::Reading;

// The change time is set one nanosecond after the modification time, so the two never hold the
// same value and a mix-up between them would show.
platform::FileStamp fileStamp(int64_t modifiedNs, uint64_t inode = 42) {
  platform::FileStamp stamp;
  stamp.device = 7;
  stamp.inode = inode;
  stamp.mode = 0100600;
  stamp.modifiedNs = modifiedNs;
  stamp.changedNs = modifiedNs + 1;
  stamp.size = 120;
  return stamp;
}

// The stamps of a session's two documents, both last changed at `modifiedNs`.
SessionListingCache::Stamps stamp(int64_t modifiedNs) {
  // The manifest gets inode 42 and the metadata 43, as two files in one directory would have
  // different ones.
  return {fileStamp(modifiedNs), fileStamp(modifiedNs, 43)};
}

// A null kept pointer marks a session whose documents were read now, so its key and documents have
// to be supplied.
Reading read(std::string key, Documents documents) {
  return Reading{nullptr, std::move(key), std::move(documents)};
}

// The pointer alone identifies the session, hence the empty key and absent documents. It comes
// from find(), so the cache it was found in must still be alive when next() uses it.
Reading keptAgain(const SessionListingCache::Kept* kept) { return Reading{kept, {}, std::nullopt}; }

// The stored form a first listing leaves of two sessions, b listed before a.
std::string twoSessionsForm() {
  // Starting from an empty cache, two new sessions are a change, so next() returns a form and can
  // be dereferenced. Since decoding refuses keys out of order, next() has to sort b and a itself.
  return *SessionListingCache().next(
      {{read("__w/20250101_000001_b",
             Documents{stamp(2), R"({"id":"b"})", std::string(R"({"title":"B"})")})},
       {read("__w/20250101_000000_a", Documents{stamp(1), R"({"id":"a"})", std::nullopt})}});
}

// A lookup needs the same key and equal stamps for both documents; a difference in either one must
// give null, so that the session is read again.
TEST(SessionListingCache, KeepsDocumentsOnlyWhileNeitherDocumentChanged) {
  const auto cache = SessionListingCache::decode(twoSessionsForm());
  // A fatal check, because the lookups below are dereferenced and would crash on an empty cache.
  ASSERT_EQ(cache.size(), 2U);
  const auto* kept = cache.find("__w/20250101_000001_b", stamp(2));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->manifest, R"({"id":"b"})");
  EXPECT_EQ(kept->metadata, R"({"title":"B"})");
  EXPECT_FALSE(cache.find("__w/20250101_000000_a", stamp(1))->metadata);
  EXPECT_EQ(cache.find("__w/20250101_000001_b", stamp(3)), nullptr);
  auto moved = stamp(2);
  moved.manifest.inode = 44;  // the same name over another file
  EXPECT_EQ(cache.find("__w/20250101_000001_b", moved), nullptr);
  // Rewritten in place: only the document's own times and size tell.
  for (auto edit : {&platform::FileStamp::modifiedNs, &platform::FileStamp::changedNs,
                    &platform::FileStamp::size}) {
    auto rewritten = stamp(2);
    // Each round starts from a fresh stamp and changes one field by 1, so a comparison that
    // skipped that field would be found out.
    rewritten.metadata.*edit += 1;
    EXPECT_EQ(cache.find("__w/20250101_000001_b", rewritten), nullptr);
  }
  // A session without "metadata.json" is kept as such, until one is written.
  const platform::FileStamp none{ENOENT};
  const auto withoutMetadata = SessionListingCache::decode(*SessionListingCache().next(
      {{read("__w/c", Documents{{fileStamp(1), none}, "{}", std::nullopt})}}));
  EXPECT_NE(withoutMetadata.find("__w/c", {fileStamp(1), none}), nullptr);
  EXPECT_EQ(withoutMetadata.find("__w/c", {fileStamp(1), fileStamp(3)}), nullptr);
  // The directory part belongs to the key, so the same session name under __x is another session.
  EXPECT_EQ(cache.find("__x/20250101_000001_b", stamp(2)), nullptr);
}

TEST(SessionListingCache, AnythingDamagedReadsAsEmpty) {
  const auto form = twoSessionsForm();
  auto flipped = form;
  flipped[form.size() - 3] ^= 0x20;  // inside a document: the checksum catches it
  auto otherVersion = form;
  // Position 23 lies in the 25-byte first line, which the checksum does not cover, so this change
  // has to be noticed by comparing the line itself.
  otherVersion[23] = '9';
  // The last case keeps 25 + 8 = 33 bytes: the first line and a checksum that still describes the
  // body cut off behind it.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"cut short", form.substr(0, form.size() - 1)},
      {"a byte changed", flipped},
      {"another version", otherVersion},
      {"no header", form.substr(10)},
      {"empty", ""},
      {"only the header", form.substr(0, 33)},
  };
  for (const auto& [what, bytes] : damaged) {
    EXPECT_EQ(SessionListingCache::decode(bytes).size(), 0U) << what;
  }
}

// The order rule is tested apart from the checksum: every form built here carries a correct
// checksum, so a refusal can come only from the keys.
TEST(SessionListingCache, AFormOutOfOrderOrWithAKeyTwiceReadsAsEmpty) {
  const auto a = *SessionListingCache().next({{read("__w/a", Documents{stamp(1), "{}", {}})}});
  const auto b = *SessionListingCache().next({{read("__w/b", Documents{stamp(2), "{}", {}})}});
  constexpr std::size_t kHeaderBytes = 25 + sizeof(uint64_t);  // magic line and checksum
  // Takes the first line from a real form and computes the checksum over the new body, appending
  // its bytes as they lie in memory.
  const auto formOf = [&](const std::string& body) {
    std::string form = a.substr(0, 25);
    const uint64_t checksum = platform::fnv1a64(body);
    form.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);
    return form + body;
  };
  // What follows the header of a one-session form is that session's record alone, so records can
  // be joined freely to make longer bodies.
  const auto bodyA = a.substr(kHeaderBytes);
  const auto bodyB = b.substr(kHeaderBytes);
  // The ordered pair must decode to two sessions; without this, the two refusals below could be
  // due to a wrongly assembled form.
  EXPECT_EQ(SessionListingCache::decode(formOf(bodyA + bodyB)).size(), 2U);
  EXPECT_EQ(SessionListingCache::decode(formOf(bodyB + bodyA)).size(), 0U);
  // A repeated key is refused as well, so keys must strictly increase, not merely never decrease.
  EXPECT_EQ(SessionListingCache::decode(formOf(bodyA + bodyA)).size(), 0U);
}

TEST(SessionListingCache, NextListingKeepsWhatWasListedAndIsNoneWhenNothingChanged) {
  const auto cache = SessionListingCache::decode(twoSessionsForm());
  const auto* a = cache.find("__w/20250101_000000_a", stamp(1));
  const auto* b = cache.find("__w/20250101_000001_b", stamp(2));
  // Both sessions are kept and none is gone, so there is nothing to write. Spreading them over two
  // groups, with b before a, does not count as a change.
  EXPECT_FALSE(cache.next({{keptAgain(b)}, {keptAgain(a)}}));

  // b has gone and c is new: the next cache holds a as it was and c as read.
  std::vector<std::vector<Reading>> readings(1);
  readings[0].push_back(keptAgain(a));
  readings[0].push_back(read("__w/20250101_000002_c", Documents{stamp(5), "{}", {}}));
  // Calling next() leaves the cache as it was, which is why a and b can be used again for the
  // second set of readings below.
  const auto next = SessionListingCache::decode(*cache.next(readings));
  EXPECT_EQ(next.size(), 2U);
  EXPECT_EQ(next.find("__w/20250101_000000_a", stamp(1))->manifest, R"({"id":"a"})");
  EXPECT_NE(next.find("__w/20250101_000002_c", stamp(5)), nullptr);
  EXPECT_EQ(next.find("__w/20250101_000001_b", stamp(2)), nullptr);

  // A session read afresh under a new stamp replaces what was kept of it.
  readings.assign(1, {});
  // Session a is in the old cache under stamp 1 and is now read under stamp 9; the new reading
  // must win over the kept one with the same key.
  readings[0].push_back(read("__w/20250101_000000_a", Documents{stamp(9), R"({"id":"a2"})", {}}));
  readings[0].push_back(keptAgain(b));
  const auto reread = SessionListingCache::decode(*cache.next(readings));
  EXPECT_EQ(reread.find("__w/20250101_000000_a", stamp(9))->manifest, R"({"id":"a2"})");
}

// A session over a limit is left out entirely, not kept with a part missing, and it does not keep
// the others from being stored.
TEST(SessionListingCache, LongKeysAndLargeDocumentsAreNotKept) {
  // One byte over the limit is the smallest size that must be refused; it is tried once as the
  // manifest and once as the metadata.
  const std::string large(SessionListingCache::kMaxDocumentBytes + 1, 'x');
  const auto form = SessionListingCache().next(
      {{read("__w/a", Documents{stamp(1), large, std::nullopt}),
        read("__w/b", Documents{stamp(1), "{}", large}),
        read("__w/" + std::string(600, 'n'), Documents{stamp(1), "{}", std::nullopt}),
        read("__w/c", Documents{stamp(1), "{}", std::nullopt})}});
  const auto cache = SessionListingCache::decode(*form);
  EXPECT_EQ(cache.size(), 1U);
  EXPECT_NE(cache.find("__w/c", stamp(1)), nullptr);
}

// A file changed just before the listing began could change again without its times moving, so its
// stamp cannot yet vouch for its contents.
TEST(SessionListingCache, DocumentsAreSettledOnlyWhenUnchangedForLongerThanAClockTick) {
  constexpr int64_t kSecond = 1'000'000'000;
  const int64_t start = 1'800'000'000 * kSecond;
  // With changes 3 seconds and 1 second before the start, the required age is shown to lie
  // somewhere between the two; the exact limit is not fixed here.
  const auto old = fileStamp(start - 3 * kSecond);
  const auto recent = fileStamp(start - kSecond);
  const platform::FileStamp gone{ENOENT};
  const platform::FileStamp unreadable{EACCES};
  // Both documents must be old enough, and a time after the start never is. A missing metadata
  // file counts as settled, but a missing manifest does not, and neither does metadata that failed
  // with EACCES, since that says nothing about whether the file exists.
  const struct {
    SessionListingCache::Stamps stamps;
    bool settled;
  } cases[] = {
      {{old, old}, true},
      {{old, gone}, true},  // no "metadata.json" yet
      {{old, recent}, false},
      {{recent, old}, false},
      {{old, fileStamp(start + kSecond)}, false},
      {{gone, gone}, false},
      {{old, unreadable}, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(SessionListingCache::isSettled(testCase.stamps, start), testCase.settled);
  }
}

}  // namespace
}  // namespace brivel::agent
