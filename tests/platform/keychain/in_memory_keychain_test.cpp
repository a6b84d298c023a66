/*
 * Checks that the in-memory store keys values by service and account together, in one run whose
 * later checks build on earlier writes and removals.
 */
#include "platform/keychain/in_memory_keychain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::platform {
namespace {

TEST(InMemoryKeychain, StoresReplacesListsAndRemovesByServiceAndAccount) {
  InMemoryKeychain keychain;
  keychain.write("s", "b", "1");
  keychain.write("s", "a", "2");
  keychain.write("s", "b", "3");
  keychain.write("other", "c", "4");

  EXPECT_EQ(keychain.read("s", "b"), "3");
  EXPECT_EQ(keychain.read("other", "b"), std::nullopt);
  // Account "b" was written first and twice, yet comes once and after "a".
  EXPECT_EQ(keychain.accounts("s"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(keychain.remove("s", "b"));
  EXPECT_FALSE(keychain.remove("s", "b"));
  EXPECT_EQ(keychain.accounts("s"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace brivel::platform
