#include "chat/media/media_http_fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "chat/media/media_download_error.hpp"
#include "chat/media/media_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"

namespace brivel::chat {
namespace {

using platform::http_test::LocalHttpServer;

constexpr std::size_t kLimit = 1000;

class MediaHttpFetchTest : public ::testing::Test {
 protected:
  MediaHttpFetchTest() {
    auto& http = server_.server();
    http.Get("/image", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("PNGDATA", "image/png; charset=binary");
    });
    http.Get("/untyped",
             [](const httplib::Request&, httplib::Response& response) { response.body = "raw"; });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html>not here</html>", "text/html");
    });
    http.Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(kLimit + 1, 'x'), "image/png");
    });
    // No length up front: the cap must hold while the body arrives.
    http.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("image/png", [](size_t, httplib::DataSink& sink) {
        const std::string piece(256, 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
  }

  ChatMediaDownloadResult fetch(const std::string& url) {
    platform::CancellationSignal signal;
    return fetch_(url, signal);
  }

  LocalHttpServer server_;
  ChatMediaStore::Fetch fetch_ = makeMediaHttpFetch(std::make_shared<platform::CurlHttpClient>(),
                                                    MediaDownloadLimits{.maxBytes = kLimit});
};

TEST_F(MediaHttpFetchTest, ReturnsTheBodyWithItsMediaType) {
  const auto typed = fetch(server_.url("/image"));
  EXPECT_EQ(typed, (ChatMediaDownloadResult{media_testing::bytesOf("PNGDATA"), "image/png"}));
  const auto untyped = fetch(server_.url("/untyped"));
  EXPECT_EQ(*untyped.data, *media_testing::bytesOf("raw"));
}

TEST_F(MediaHttpFetchTest, RefusesWhatItMustNotKeep) {
  const struct {
    std::string url;
    MediaDownloadError::Kind kind;
    std::string message;
  } cases[] = {
      {server_.url("/missing"), MediaDownloadError::Kind::httpStatus, "HTTP 404"},
      {server_.url("/large"), MediaDownloadError::Kind::tooLarge,
       "Media larger than 1000 bytes is not loaded"},
      {server_.url("/endless"), MediaDownloadError::Kind::tooLarge,
       "Media larger than 1000 bytes is not loaded"},
      {"file:///etc/hostname", MediaDownloadError::Kind::unsupportedScheme,
       "Only http and https media are loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      (void)fetch(c.url);
      ADD_FAILURE() << "fetched";
    } catch (const MediaDownloadError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The store over the real client: a failed status is a failure the user can retry.
TEST_F(MediaHttpFetchTest, StoreReportsStatusFailuresAndBodies) {
  const auto good = media_testing::target("m1", "a");
  const auto bad = media_testing::target("m1", "b");
  media_testing::UpdateCollector updates;
  ChatMediaStore store(fetch_, std::ref(updates));
  store.observe(
      media_testing::timelineWith({{good, media_testing::remoteImage(server_.url("/image"))},
                                   {bad, media_testing::remoteImage(server_.url("/missing"))}}),
      {good, bad});
  const auto seen = updates.waitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  std::optional<ChatMediaState> goodState;
  std::optional<ChatMediaState> badState;
  for (const auto& update : seen) {
    if (update.state.which() == ChatMediaState::Case::downloading) continue;
    (update.target == good ? goodState : badState) = update.state;
  }
  EXPECT_EQ(goodState, ChatMediaState::available(ChatMediaResource::bytes(
                           media_testing::bytesOf("PNGDATA"), "image/png")));
  EXPECT_EQ(badState,
            ChatMediaState::failed("HTTP 404", ChatMediaResource::url(server_.url("/missing"))));
}

}  // namespace
}  // namespace brivel::chat
