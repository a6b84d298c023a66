#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "chat/media/chat_media_store.hpp"
#include "chat/media/media_test_support.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::chat {
namespace {

using media_testing::target;

// Observers, loads, retries and resets from several threads at once over the same parts: every
// part's updates stay in order, and no part is fetched twice at the same time.
TEST(ChatMediaStoreThreads, ConcurrentCallersKeepEachPartsUpdatesInOrder) {
  constexpr int kParts = 8;
  constexpr int kCallers = 4;
  constexpr int kRounds = 50;
  std::vector<media_testing::Part> parts;
  std::vector<media_testing::Part> failedParts;
  std::unordered_set<ChatMediaTarget> active;
  for (int i = 0; i < kParts; ++i) {
    const auto url = "https://example.com/" + std::to_string(i);
    parts.push_back({target("m", std::to_string(i)), media_testing::remoteImage(url)});
    failedParts.push_back(
        {parts.back().target, {.state = ChatMediaState::failed("x", ChatMediaResource::url(url))}});
    active.insert(parts.back().target);
  }
  const auto pending = media_testing::timelineWith(parts);
  const auto failed = media_testing::timelineWith(failedParts);

  std::mutex fetchMutex;
  std::map<std::string, int> running;
  std::atomic<bool> overlapped = false;
  std::atomic<int> fetches = 0;
  media_testing::UpdateCollector updates;
  {
    ChatMediaStore store(
        [&](const std::string& url, platform::CancellationSignal&) {
          {
            std::scoped_lock lock(fetchMutex);
            if (++running[url] > 1) overlapped = true;
          }
          // Every other fetch fails, so that retries have something to do.
          const bool fails = ++fetches % 2 == 0;
          {
            std::scoped_lock lock(fetchMutex);
            --running[url];
          }
          if (fails) throw std::runtime_error("failed");
          return ChatMediaDownloadResult{media_testing::bytesOf(url), "image/png"};
        },
        std::ref(updates), 3);
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
      callers.emplace_back([&, caller] {
        for (int round = 0; round < kRounds; ++round) {
          switch ((round + caller) % 3) {
            case 0:
              store.observe(pending, active);
              break;
            case 1:
              // A retry of a failed part, or the user's first load of a waiting one.
              store.retry(parts[static_cast<std::size_t>(round % kParts)].target,
                          round % 2 == 0 ? failed : pending);
              break;
            default:
              store.forgetCompleted();
              break;
          }
        }
      });
    }
  }
  EXPECT_FALSE(overlapped);
  // Per part: each "downloading" is followed by exactly one final state before the next.
  std::unordered_map<ChatMediaTarget, bool> downloading;
  for (const auto& update : updates.updates()) {
    const bool starts = update.state.which() == ChatMediaState::Case::downloading;
    if (starts) {
      EXPECT_FALSE(downloading[update.target]) << "two downloads of one part at once";
    }
    downloading[update.target] = starts;
  }
}

}  // namespace
}  // namespace brivel::chat
