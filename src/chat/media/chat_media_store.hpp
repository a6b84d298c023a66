#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "chat/media/chat_media_download_result.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/chat_media_update.hpp"
#include "chat/model/chat_timeline.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::chat {

/// Fetches the bytes of media parts that a message names only by URL, once the user allowed the
/// part and the transcript marks it active (near the viewport), and reports every change of
/// such a part as a ChatMediaUpdate. Owned by the render engine; every member may be called
/// from any thread.
///
/// A reply is outside input: fetching every address it names would tell its server that the
/// user read it, and point the user's machine at hosts of the model's choosing. So nothing is
/// fetched until the user asks for that part (retry() of a part still waiting); the leave lasts
/// as long as the store, that is the session's transcript, and survives history reloads.
///
/// Downloads run on a small pool of its own threads, at most `maxConcurrentDownloads` at once;
/// the rest wait in order. Only http and https addresses are fetched: any other text fails at
/// once without a request. Per target, "downloading" always reaches the sink before the final
/// state. Destroying the store cancels the running downloads and drops the waiting ones; their
/// updates are never delivered.
class ChatMediaStore {
 public:
  /// One download. Runs on a pool thread; throws to fail (its `what()` is shown) and must end
  /// promptly with CancellationError once `signal` fires.
  using Fetch = std::function<ChatMediaDownloadResult(const std::string& url,
                                                      platform::CancellationSignal& signal)>;
  /// Receives every update, on the calling or a pool thread, one at a time and in order per
  /// target. It must not call back into the store.
  using UpdateSink = std::function<void(ChatMediaUpdate)>;

  static constexpr std::size_t kDefaultMaxConcurrentDownloads = 4;

  ChatMediaStore(Fetch fetch, UpdateSink sink,
                 std::size_t maxConcurrentDownloads = kDefaultMaxConcurrentDownloads);
  ~ChatMediaStore();
  ChatMediaStore(const ChatMediaStore&) = delete;
  ChatMediaStore& operator=(const ChatMediaStore&) = delete;

  /// Starts a download for each part of `timeline` that waits for its remote file, whose target
  /// is active and allowed; a target already in flight or completed is left alone.
  void observe(const ChatTimeline& timeline,
               const std::unordered_set<ChatMediaTarget>& activeTargets);
  /// Fetches a failed part again when it failed with a URL to fetch, and a part still waiting
  /// for its remote file once the user asked for it (the target is allowed from then on);
  /// nothing otherwise.
  void retry(const ChatMediaTarget& target, const ChatTimeline& timeline);
  /// Lets observe() fetch the target without a click, as after the user asked for it once.
  void allow(const ChatMediaTarget& target);
  /// Lets completed targets be fetched again: a timeline rebuilt from stored history shows its
  /// downloaded parts as waiting again, and they must not stay waiting forever.
  void forgetCompleted();

  /// Throws MediaDownloadError unless `url` is an http or https address with a host.
  static void checkMediaURL(std::string_view url);

 private:
  struct Download {
    ChatMediaTarget target;
    std::string url;
  };

  /// Under deliveryMutex_: marks the target and publishes its first update.
  void startIfNeeded(const ChatMediaTarget& target, const std::string& rawURL);
  void finish(const ChatMediaTarget& target, ChatMediaState state);
  [[nodiscard]] bool isAllowed(const ChatMediaTarget& target);
  void work(std::stop_token stop);

  const Fetch fetch_;
  const UpdateSink sink_;
  const std::shared_ptr<platform::CancellationSignal> stopSignal_;

  // Taken before mutex_ and held while publishing, so that a target's updates keep their order.
  std::mutex deliveryMutex_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::unordered_set<ChatMediaTarget> inFlight_;   // guarded by mutex_
  std::unordered_set<ChatMediaTarget> completed_;  // guarded by mutex_
  std::unordered_set<ChatMediaTarget> allowed_;    // guarded by mutex_
  std::deque<Download> waiting_;                   // guarded by mutex_
  // Last: joined before the state above goes.
  std::vector<std::jthread> workers_;
};

}  // namespace brivel::chat
