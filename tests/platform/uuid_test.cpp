#include "platform/uuid.hpp"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

bool isCanonicalV4(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (index == 8 || index == 13 || index == 18 || index == 23) {
      if (character != '-') return false;
      continue;
    }
    const bool isLowerHex =
        (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    if (!isLowerHex) return false;
  }
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

TEST(Uuid, IsCanonicalLowerCaseVersion4AndUnique) {
  std::set<std::string> seen;
  constexpr int kCount = 10'000;
  for (int index = 0; index < kCount; ++index) {
    const auto uuid = newUuidV4();
    ASSERT_TRUE(isCanonicalV4(uuid)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

TEST(UuidThreads, ThreadsGetDistinctIdentifiers) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2'000;
  std::vector<std::vector<std::string>> made(kThreads);
  {
    std::vector<std::jthread> threads;
    for (auto& list : made) {
      threads.emplace_back([&list] {
        for (int index = 0; index < kPerThread; ++index) list.push_back(newUuidV4());
      });
    }
  }
  std::set<std::string> seen;
  for (const auto& list : made) seen.insert(list.begin(), list.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace brivel::platform
