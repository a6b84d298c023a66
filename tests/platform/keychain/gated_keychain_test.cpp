#include "platform/keychain/gated_keychain.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::platform {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<InMemoryKeychain> keychainHolding(const std::string& data) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  keychain->write("service", "account", data);
  return keychain;
}

TEST(GatedKeychain, ACallFromAnotherThreadWaitsUntilOpened) {
  GatedKeychain gated(keychainHolding("secret"), 1h);
  auto read = std::async(std::launch::async, [&] { return gated.read("service", "account"); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
  gated.open();
  EXPECT_EQ(read.get(), "secret");
  // Once open, every operation goes straight through.
  std::async(std::launch::async, [&] { gated.write("service", "other", "2"); }).get();
  EXPECT_EQ(std::async(std::launch::async, [&] { return gated.accounts("service"); }).get(),
            (std::vector<std::string>{"account", "other"}));
  EXPECT_TRUE(
      std::async(std::launch::async, [&] { return gated.remove("service", "other"); }).get());
}

// Neither the thread that made it (the app's main thread, before its first frame) nor a worker
// after the longest hold waits on an opening that may never come.
TEST(GatedKeychain, TheMakersCallsAndLateCallsDoNotWait) {
  GatedKeychain held(keychainHolding("secret"), 1h);
  EXPECT_EQ(held.read("service", "account"), "secret");

  GatedKeychain expired(keychainHolding("secret"), 0ms);
  EXPECT_EQ(
      std::async(std::launch::async, [&] { return expired.read("service", "account"); }).get(),
      "secret");
}

}  // namespace
}  // namespace brivel::platform
