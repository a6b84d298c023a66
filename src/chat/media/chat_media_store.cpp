/*
 * Turns media parts known only by URL into downloads and reports their progress to a sink.
 * observe() and retry() pick the parts and pass them to startIfNeeded(), which publishes the first
 * state and queues the download; a worker in work() fetches it and finish() publishes the outcome.
 * A target sits in inFlight_ and then in completed_, and either one keeps it from being started
 * again. deliveryMutex_ is taken before mutex_, and mutex_ is not held while the sink or a fetch
 * runs.
 */
#include "chat/media/chat_media_store.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>

#include "chat/media/media_download_error.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::chat {
namespace {

constexpr std::string_view kDefaultMediaType = "application/octet-stream";

bool isFetchable(std::string_view url) {
  try {
    ChatMediaStore::checkMediaURL(url);
    return true;
  } catch (const MediaDownloadError&) {
    return false;
  }
}

// The casts matter: std::tolower is undefined for a negative char, which a non-ASCII byte can be.
bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The first message with the target's id settles the search; later messages are not looked at.
std::optional<ChatMedia> mediaIn(const ChatTimeline& timeline, const ChatMediaTarget& target) {
  for (const auto& message : timeline.messages()) {
    if (message->id != target.messageID) continue;
    for (const auto& part : message->content) {
      const auto* media = part.getIf<ChatContent::Media>();
      if (media && media->id == target.contentID) return media->media;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ChatMediaStore::ChatMediaStore(Fetch fetch, UpdateSink sink, std::size_t maxConcurrentDownloads)
    : fetch_(std::move(fetch)),
      sink_(std::move(sink)),
      stopSignal_(std::make_shared<platform::CancellationSignal>()) {
  // With 0 workers the queue would never be served, so 0 becomes 1.
  const auto count = std::max<std::size_t>(1, maxConcurrentDownloads);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(std::move(stop)); });
  }
}

// The running fetches end through the signal; the jthreads are then asked to stop and joined.
ChatMediaStore::~ChatMediaStore() {
  stopSignal_->cancel();
  // Every worker is asked to stop before the first is joined, so they wind down side by side. The
  // request also wakes those idle in wake_.
  for (auto& worker : workers_) worker.request_stop();
}

void ChatMediaStore::checkMediaURL(std::string_view url) {
  const auto separator = url.find("://");
  if (url.empty() || separator == std::string_view::npos || separator == 0) {
    throw MediaDownloadError::invalidURL();
  }
  const auto scheme = url.substr(0, separator);
  // Checked before the scheme is compared, so a malformed scheme is an invalid URL, while a
  // well-formed one such as "ftp" is an unsupported scheme.
  if (!std::ranges::all_of(scheme, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    throw MediaDownloadError::invalidURL();
  }
  if (!equalsIgnoringAsciiCase(scheme, "http") && !equalsIgnoringAsciiCase(scheme, "https")) {
    throw MediaDownloadError::unsupportedScheme();
  }
  const auto rest = url.substr(separator + 3);
  // For the rest "host/a" hostEnd is 4 and the host is "host"; for "/a" it is 0, so the host is
  // empty and refused. Without a delimiter it is npos and substr takes the whole rest.
  const auto hostEnd = rest.find_first_of("/?#");
  if (rest.substr(0, hostEnd).empty()) throw MediaDownloadError::invalidURL();
  // Spaces and control characters never belong in an address and would change the request.
  if (std::ranges::any_of(url, [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
      })) {
    throw MediaDownloadError::invalidURL();
  }
}

void ChatMediaStore::observe(const ChatTimeline& timeline,
                             const std::unordered_set<ChatMediaTarget>& activeTargets) {
  if (activeTargets.empty()) return;
  for (const auto& message : timeline.messages()) {
    for (const auto& part : message->content) {
      const auto* media = part.getIf<ChatContent::Media>();
      if (!media) continue;
      ChatMediaTarget target{message->id, media->id};
      const auto* pending = media->media.state.getIf<ChatMediaState::RemotePending>();
      // An address that is refused anyway fails at once: nothing is fetched for it.
      if (pending && activeTargets.contains(target) &&
          (isAllowed(target) || !isFetchable(pending->url))) {
        startIfNeeded(target, pending->url);
      }
    }
  }
}

// A waiting part only needs the user's leave; a failed one must also leave completed_, or
// startIfNeeded() would skip it.
void ChatMediaStore::retry(const ChatMediaTarget& target, const ChatTimeline& timeline) {
  const auto media = mediaIn(timeline, target);
  if (!media) return;
  if (const auto* pending = media->state.getIf<ChatMediaState::RemotePending>()) {
    allow(target);
    return startIfNeeded(target, pending->url);
  }
  const auto* failed = media->state.getIf<ChatMediaState::Failed>();
  const auto* url = failed && failed->resource ? failed->resource->urlIf() : nullptr;
  if (!url) return;
  {
    // This scope ends before startIfNeeded() is called, since that locks mutex_ again and must
    // take deliveryMutex_ first.
    std::scoped_lock lock(mutex_);
    allowed_.insert(target);
    // A download of the part still under way keeps going; its result is the retry's.
    if (inFlight_.contains(target)) return;
    completed_.erase(target);
  }
  startIfNeeded(target, *url);
}

void ChatMediaStore::allow(const ChatMediaTarget& target) {
  std::scoped_lock lock(mutex_);
  allowed_.insert(target);
}

bool ChatMediaStore::isAllowed(const ChatMediaTarget& target) {
  std::scoped_lock lock(mutex_);
  return allowed_.contains(target);
}

// Targets in flight stay marked, so a running download is not doubled, and the user's leave is
// kept.
void ChatMediaStore::forgetCompleted() {
  std::scoped_lock lock(mutex_);
  completed_.clear();
}

void ChatMediaStore::startIfNeeded(const ChatMediaTarget& target, const std::string& rawURL) {
  std::scoped_lock delivery(deliveryMutex_);
  std::optional<ChatMediaState> refused;
  try {
    checkMediaURL(rawURL);
  } catch (const MediaDownloadError& error) {
    refused = ChatMediaState::failed(error.what(), ChatMediaResource::url(rawURL));
  }
  {
    std::scoped_lock lock(mutex_);
    // Test and insert share one lock, so two threads cannot both start the same target. A refused
    // address goes straight to completed_, so repeated observe() calls report it once.
    if (inFlight_.contains(target) || completed_.contains(target)) return;
    (refused ? completed_ : inFlight_).insert(target);
  }
  if (refused) return sink_({target, std::move(*refused), std::nullopt});
  sink_({target, ChatMediaState::downloading(rawURL, std::nullopt), std::nullopt});
  {
    // Queued only once "downloading" is out, so the final state cannot overtake it.
    std::scoped_lock lock(mutex_);
    waiting_.push_back({target, rawURL});
  }
  wake_.notify_one();
}

void ChatMediaStore::finish(const ChatMediaTarget& target, ChatMediaState state) {
  std::scoped_lock delivery(deliveryMutex_);
  {
    // Both sets change under one lock; between two locks the target would be in neither and could
    // be started again.
    std::scoped_lock lock(mutex_);
    inFlight_.erase(target);
    completed_.insert(target);
  }
  sink_({target, std::move(state), std::nullopt});
}

void ChatMediaStore::work(std::stop_token stop) {
  while (true) {
    Download download;
    {
      std::unique_lock lock(mutex_);
      // False means that a stop was requested and nothing waits. If downloads still wait, one is
      // taken even then, and the signal, cancelled before the stop request, keeps its result from
      // being published.
      if (!wake_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
      download = std::move(waiting_.front());
      waiting_.pop_front();
    }
    std::optional<ChatMediaState> state;
    try {
      auto result = fetch_(download.url, *stopSignal_);
      // A missing body becomes an empty one, so an available part always carries bytes.
      if (!result.data) result.data = std::make_shared<const std::vector<uint8_t>>();
      state = ChatMediaState::available(ChatMediaResource::bytes(
          std::move(result.data), result.mediaType.value_or(std::string(kDefaultMediaType))));
    } catch (const platform::CancellationError&) {
      return;  // the store is going away: nobody waits for this part any more
    } catch (const std::exception& error) {
      // The URL is kept in the failed state because retry() reads it from there.
      state = ChatMediaState::failed(error.what(), ChatMediaResource::url(download.url));
    }
    // Catches a fetch that returned, or failed with another error, after the signal fired; its
    // result is dropped.
    if (stopSignal_->isCancelled()) return;
    finish(download.target, std::move(*state));
  }
}

}  // namespace brivel::chat
