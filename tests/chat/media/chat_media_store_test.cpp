#include "chat/media/chat_media_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "chat/media/media_test_support.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

using media_testing::bytesOf;
using media_testing::remoteImage;
using media_testing::target;
using media_testing::timelineWith;
using media_testing::UpdateCollector;

// A fetch that answers from a table and counts its calls; an address it does not know fails.
struct TableFetch {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  ChatMediaStore::Fetch make() const {
    return [calls = calls](const std::string& url, platform::CancellationSignal&) {
      ++*calls;
      if (url.ends_with("/missing")) throw std::runtime_error("The server could not be reached");
      return ChatMediaDownloadResult{bytesOf("body of " + url), std::nullopt};
    };
  }
};

// Holds every fetch until released, and records how many ran at once.
class GatedFetch {
 public:
  ChatMediaStore::Fetch make() {
    return [this](const std::string& url, platform::CancellationSignal& signal) {
      // Registered before the lock: an observer of a signal already cancelled runs at once.
      // It takes the lock so that its wake-up cannot fall between a check and the wait.
      const auto wake = signal.onCancel([this] {
        { std::scoped_lock lock(mutex_); }
        changed_.notify_all();
      });
      std::unique_lock lock(mutex_);
      ++running_;
      ++started_;
      maxRunning_ = std::max(maxRunning_, running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ > 0 || signal.isCancelled(); });
      --running_;
      const bool isReleased = released_ > 0;
      if (isReleased) --released_;
      lock.unlock();
      signal.removeObserver(wake);
      if (!isReleased) throw platform::CancellationError();
      return ChatMediaDownloadResult{bytesOf(url), "image/png"};
    };
  }
  void release(int count) {
    {
      std::scoped_lock lock(mutex_);
      released_ += count;
    }
    changed_.notify_all();
  }
  /// True once `count` fetches have started, within test_support::kAnswerBound.
  bool waitForStarted(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test_support::kAnswerBound, [&] { return started_ >= count; });
  }
  int started() {
    std::scoped_lock lock(mutex_);
    return started_;
  }
  int maxRunning() {
    std::scoped_lock lock(mutex_);
    return maxRunning_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int running_ = 0;
  int started_ = 0;
  int maxRunning_ = 0;
  int released_ = 0;
};

ChatMediaState availableBody(const std::string& url, const std::string& type) {
  return ChatMediaState::available(ChatMediaResource::bytes(bytesOf("body of " + url), type));
}

TEST(ChatMediaStore, DownloadsOnlyActiveRemoteParts) {
  const auto a = target("m1", "a");
  const auto b = target("m1", "b");
  const auto timeline = timelineWith({{a, remoteImage("https://example.com/a.png")},
                                      {b, remoteImage("https://example.com/b.png")}});
  TableFetch fetch;
  UpdateCollector updates;
  {
    ChatMediaStore store(fetch.make(), std::ref(updates));
    store.allow(a);
    store.allow(b);
    store.observe(timeline, {});
    EXPECT_TRUE(updates.updates().empty());
    store.observe(timeline, {a});
    store.observe(timeline, {a});
    const auto seen = updates.waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        seen[0],
        (ChatMediaUpdate{a, ChatMediaState::downloading("https://example.com/a.png", std::nullopt),
                         std::nullopt}));
    // A body without a declared type is kept as opaque bytes.
    EXPECT_EQ(
        seen[1],
        (ChatMediaUpdate{a, availableBody("https://example.com/a.png", "application/octet-stream"),
                         std::nullopt}));
    // Completed: a later timeline showing the part as waiting again starts nothing.
    store.observe(timeline, {a});
  }
  EXPECT_EQ(updates.updates().size(), 2u);
  EXPECT_EQ(*fetch.calls, 1);
}

// Fetching what a reply names tells its server the user read it: nothing goes out before the
// user asks for the part, and the leave holds for the rest of the session.
TEST(ChatMediaStore, FetchesARemotePartOnlyOnceTheUserAskedForIt) {
  const auto part = target("m1", "a");
  const auto other = target("m1", "b");
  const auto timeline = timelineWith({{part, remoteImage("https://example.com/a.png")},
                                      {other, remoteImage("https://example.com/b.png")}});
  TableFetch fetch;
  UpdateCollector updates;
  ChatMediaStore store(fetch.make(), std::ref(updates));
  store.observe(timeline, {part, other});
  EXPECT_TRUE(updates.updates().empty());

  // The click on "Load image": fetched at once, whether or not the part is active.
  store.retry(part, timeline);
  const auto loaded = updates.waitFor(2);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].state, ChatMediaState::downloading("https://example.com/a.png", std::nullopt));
  EXPECT_EQ(loaded[1].state,
            availableBody("https://example.com/a.png", "application/octet-stream"));

  // Reloaded history shows the part waiting again: it loads without another click, and the
  // part nobody asked for still waits.
  store.forgetCompleted();
  store.observe(timeline, {part, other});
  const auto reloaded = updates.waitFor(4);
  ASSERT_EQ(reloaded.size(), 4u);
  EXPECT_EQ(reloaded[3].target, part);
  EXPECT_EQ(*fetch.calls, 2);
}

TEST(ChatMediaStore, RefusesAddressesItMustNotFetch) {
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"", "Invalid media URL"},
      {"example.com/a.png", "Invalid media URL"},
      {"https://", "Invalid media URL"},
      {"https:///a.png", "Invalid media URL"},
      {"https://exa mple.com/a.png", "Invalid media URL"},
      {"https://example.com/a\n.png", "Invalid media URL"},
      {"data:image/png;base64,iVBORw0KGgo=", "Invalid media URL"},
      {"file:///etc/passwd", "Only http and https media are loaded"},
      {"ftp://example.com/a.png", "Only http and https media are loaded"},
      {"brivel://auth?code=1", "Only http and https media are loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto part = target("m1", "a");
    TableFetch fetch;
    UpdateCollector updates;
    ChatMediaStore store(fetch.make(), std::ref(updates));
    store.observe(timelineWith({{part, remoteImage(c.url)}}), {part});
    store.observe(timelineWith({{part, remoteImage(c.url)}}), {part});
    const ChatMediaUpdate failure{
        part, ChatMediaState::failed(c.message, ChatMediaResource::url(c.url)), std::nullopt};
    EXPECT_EQ(updates.updates(), std::vector{failure});
    // A retry tries again and fails the same way, still without a request.
    store.retry(part, timelineWith({{part, {.state = failure.state}}}));
    EXPECT_EQ(updates.updates(), (std::vector{failure, failure}));
    EXPECT_EQ(*fetch.calls, 0);
  }
}

TEST(ChatMediaStore, RetriesOnlyPartsThatFailedWithAnAddress) {
  const auto part = target("m1", "a");
  const std::string url = "https://example.com/missing";
  TableFetch fetch;
  UpdateCollector updates;
  ChatMediaStore store(fetch.make(), std::ref(updates));
  store.allow(part);
  store.observe(timelineWith({{part, remoteImage(url)}}), {part});
  const auto failed = updates.waitFor(2);
  ASSERT_EQ(failed.size(), 2u);
  const auto failedState =
      ChatMediaState::failed("The server could not be reached", ChatMediaResource::url(url));
  EXPECT_EQ(failed[1].state, failedState);

  const ChatMedia others[] = {
      {.state = ChatMediaState::failed("x", ChatMediaResource::bytes(bytesOf("x"), "image/png"))},
      {.state = ChatMediaState::failed("x", std::nullopt)},
      {.state = ChatMediaState::available(ChatMediaResource::bytes(bytesOf("x"), "image/png"))},
  };
  for (const auto& media : others) store.retry(part, timelineWith({{part, media}}));
  store.retry(target("m1", "unknown"), timelineWith({{part, {.state = failedState}}}));
  EXPECT_EQ(updates.updates().size(), 2u);

  store.retry(part, timelineWith({{part, {.state = failedState}}}));
  const auto retried = updates.waitFor(4);
  ASSERT_EQ(retried.size(), 4u);
  EXPECT_EQ(retried[2].state, ChatMediaState::downloading(url, std::nullopt));
  EXPECT_EQ(retried[3].state, failedState);
  EXPECT_EQ(*fetch.calls, 2);
}

// A timeline rebuilt from stored history shows downloaded parts as waiting again.
TEST(ChatMediaStore, FetchesAgainAfterForgettingCompletedTargets) {
  const auto part = target("m1", "a");
  const auto timeline = timelineWith({{part, remoteImage("https://example.com/a.png")}});
  TableFetch fetch;
  UpdateCollector updates;
  ChatMediaStore store(fetch.make(), std::ref(updates));
  store.allow(part);
  store.observe(timeline, {part});
  ASSERT_EQ(updates.waitFor(2).size(), 2u);
  store.forgetCompleted();
  store.observe(timeline, {part});
  const auto seen = updates.waitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].state, availableBody("https://example.com/a.png", "application/octet-stream"));
  EXPECT_EQ(*fetch.calls, 2);
}

TEST(ChatMediaStore, RunsAtMostFourDownloadsAtOnce) {
  constexpr int kParts = 10;
  std::vector<media_testing::Part> parts;
  std::unordered_set<ChatMediaTarget> active;
  for (int i = 0; i < kParts; ++i) {
    parts.push_back(
        {target("m1", std::to_string(i)), remoteImage("https://example.com/" + std::to_string(i))});
    active.insert(parts.back().target);
  }
  GatedFetch fetch;
  UpdateCollector updates;
  ChatMediaStore store(fetch.make(), std::ref(updates));
  for (const auto& part : active) store.allow(part);
  store.observe(timelineWith(parts), active);
  // Every part is marked as downloading at once; only four fetches run.
  EXPECT_EQ(updates.waitFor(kParts).size(), static_cast<std::size_t>(kParts));
  ASSERT_TRUE(fetch.waitForStarted(4));
  fetch.release(1);
  ASSERT_TRUE(fetch.waitForStarted(5));
  fetch.release(kParts - 1);
  EXPECT_EQ(updates.waitFor(2 * kParts).size(), static_cast<std::size_t>(2 * kParts));
  EXPECT_EQ(fetch.started(), kParts);
  EXPECT_EQ(fetch.maxRunning(), 4);
}

TEST(ChatMediaStore, DestroyingTheStoreCancelsRunningDownloads) {
  const auto part = target("m1", "a");
  GatedFetch fetch;
  UpdateCollector updates;
  {
    ChatMediaStore store(fetch.make(), std::ref(updates));
    store.allow(part);
    store.observe(timelineWith({{part, remoteImage("https://example.com/a")}}), {part});
    ASSERT_TRUE(fetch.waitForStarted(1));
  }
  // Only "downloading": the cancelled download publishes nothing.
  EXPECT_EQ(updates.updates().size(), 1u);
}

}  // namespace
}  // namespace brivel::chat
