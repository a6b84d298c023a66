/*
 * Reads a configured update feed and publishes which version it names. startUpdater() leads to
 * checkForUpdates(), which posts the transfer to the background queue; that job fetches and parses
 * the feed, then posts the outcome to the main executor, where the shared observables are set. The
 * job holds copies and a weak reference to the state, not the updater itself, so an outcome that
 * arrives after the updater has gone is dropped.
 */
#include "app/core/feed_updater.hpp"

#include <nlohmann/json.hpp>

#include <exception>

#include "app/core/app_logger.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::app {

namespace {

constexpr std::string_view kUpdaterLogTag = "Updater";

/// The version the feed names. Throws when the body is not an object with a "version" text.
std::string feedVersion(const std::string& body) {
  // Malformed JSON throws here. find() on a document that is not an object gives end(), so the
  // lookup may come before the type check.
  const auto document = nlohmann::json::parse(body);
  const auto found = document.find("version");
  if (!document.is_object() || found == document.end() || !found->is_string()) {
    throw std::runtime_error("the feed names no version");
  }
  return found->get<std::string>();
}

}  // namespace

FeedUpdater::FeedUpdater(std::optional<std::string> feedUrl, std::string currentVersion,
                         std::shared_ptr<platform::HttpClient> http, runtime::MainExecutor main)
    : feedUrl_(std::move(feedUrl)),
      currentVersion_(std::move(currentVersion)),
      http_(std::move(http)),
      main_(std::move(main)) {}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::startUpdater() {
  if (!feedUrl_) {
    AppLogger::info(kUpdaterLogTag, "no update feed is configured; nothing is checked");
    return;
  }
  checkForUpdates();
}

void FeedUpdater::checkForUpdates() {
  if (!feedUrl_) return;
  queue_.post([url = *feedUrl_, current = currentVersion_, http = http_, main = main_,
               weakState = std::weak_ptr<State>(state_)] {
    std::optional<std::string> offered;
    std::optional<std::string> error;
    try {
      std::string body;
      bool tooLarge = false;
      platform::CancellationSignal signal;
      platform::HttpRequest request;
      request.url = url;
      platform::HttpResponseHead head;
      try {
        head = http->send(
          request,
          {.onHead = {},
           .onChunk =
               [&](std::string_view chunk) {
                 // The sum is tested before appending, so body never passes 65536 bytes: with
                 // 65000 held, a chunk of 536 still fits and one of 537 cancels the transfer.
                 if (body.size() + chunk.size() > kMaxFeedBytes) {
                   tooLarge = true;
                   signal.cancel();
                   return;
                 }
                 body.append(chunk);
               }},
          signal);
      } catch (...) {
        // Stopping an oversized feed ends the transfer with a cancellation: the size is the
        // failure to report.
        if (!tooLarge) throw;
      }
      if (tooLarge) throw std::runtime_error("the feed is larger than 64 KiB");
      if (head.status < 200 || head.status > 299) {
        throw std::runtime_error("the feed answered with status " + std::to_string(head.status));
      }
      const auto version = feedVersion(body);
      // An empty or unchanged version leaves offered none, which on the main thread clears an
      // offer from an earlier check.
      if (!version.empty() && version != current) offered = version;
    } catch (const std::exception& failure) {
      error = std::string("update check failed: ") + failure.what();
    }
    main.post([weakState, offered, error] {
      const auto state = weakState.lock();
      if (!state) return;
      state->lastError.set(error);
      if (error) {
        AppLogger::error(kUpdaterLogTag, *error);
      } else {
        state->offeredVersion.set(offered);
      }
      // Set last, so whoever watches the count finds the error and the version already up to date.
      state->completedChecks.set(state->completedChecks.value() + 1);
    });
  });
}

}  // namespace brivel::app
