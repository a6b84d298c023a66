/*
 * Runs the media fetch against an HTTP server inside the test process, through the real curl
 * client. The fixture registers one route per kind of reply and builds a fetch with a small size
 * cap that may reach loopback. Refusals arrive as a thrown error, whose kind and message are both
 * compared. One test builds a second fetch with default arguments to exercise address blocking,
 * and the last puts a media store on top of the fixture's fetch.
 */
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

// The expected refusal texts spell this number out, so changing it means changing them too.
constexpr std::size_t kLimit = 1000;

class MediaHttpFetchTest : public ::testing::Test {
 protected:
  MediaHttpFetchTest() {
    auto& http = server_.server();
    http.Get("/image", [](const httplib::Request&, httplib::Response& response) {
      // The charset parameter is there to be dropped: the test expects plain "image/png".
      response.set_content("PNGDATA", "image/png; charset=binary");
    });
    http.Get("/untyped",
             [](const httplib::Request&, httplib::Response& response) { response.body = "raw"; });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      // The error reply carries a body, so the refusal has to come from the status and not from
      // missing content.
      response.status = 404;
      response.set_content("<html>not here</html>", "text/html");
    });
    http.Get("/large", [](const httplib::Request&, httplib::Response& response) {
      // 1001 bytes, the smallest body over the cap.
      response.set_content(std::string(kLimit + 1, 'x'), "image/png");
    });
    // No length up front: the cap must hold while the body arrives.
    http.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("image/png", [](size_t, httplib::DataSink& sink) {
        // Three pieces make 768 bytes and the fourth 1024, so the cap is crossed inside a piece.
        // The provider never marks the sink done, so the reply ends only when the client hangs up.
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
  // The test server is on this machine: only a test may reach it.
  ChatMediaStore::Fetch fetch_ =
      makeMediaHttpFetch(std::make_shared<platform::CurlHttpClient>(),
                         MediaDownloadLimits{.maxBytes = kLimit}, platform::PeerAddressPolicy::any);
};

TEST_F(MediaHttpFetchTest, ReturnsTheBodyWithItsMediaType) {
  const auto typed = fetch(server_.url("/image"));
  // bytesOf allocates anew, so this holds only when results compare the bytes and not the pointers
  // to them.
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
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "fetched";
    } catch (const MediaDownloadError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A reply may name any address; the production fetch reaches none on this machine or the
// user's network, whether the host is written as an address or only resolves to one.
TEST_F(MediaHttpFetchTest, RefusesHostsOnLocalAndPrivateNetworks) {
  const auto port = server_.url("").substr(std::string_view("http://127.0.0.1").size());
  const std::string hosts[] = {
      "127.0.0.1" + port,
      "localhost" + port,
      "LocalHost." + port,
      "user@127.0.0.1" + port,
      "[::1]" + port,
      "[::ffff:127.0.0.1]" + port,
      "[::ffff:7f00:1]" + port,
      "10.1.2.3",
      "172.16.0.1",
      "192.168.1.1:8080",
      "169.254.169.254",
      "100.64.0.1",
      "0.0.0.0" + port,
      "[fd12:3456::1]",
      "[fe80::1]",
      "[64:ff9b::a00:1]",
      // Not written as an address; the address they lead to is checked when the connection is
      // opened.
      "127.1" + port,
      "2130706433" + port,
      "0x7f000001" + port,
  };
  // The fixture's fetch_ accepts any peer address, so it would prove nothing here.
  const auto production = makeMediaHttpFetch(std::make_shared<platform::CurlHttpClient>());
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    platform::CancellationSignal signal;
    try {
      (void)production("http://" + host + "/image", signal);
      ADD_FAILURE() << "fetched";
    } catch (const MediaDownloadError& error) {
      // The kind matters: a mere failure to connect to an unreachable host must not pass as a
      // refusal.
      EXPECT_EQ(error.kind(), MediaDownloadError::Kind::privateAddress);
      EXPECT_EQ(std::string(error.what()), "Media on a local or private network is not loaded");
    }
  }
  // An error alone could also follow a request already sent; a count of zero rules that out.
  EXPECT_EQ(server_.requestCount(), 0);
}

// The store over the real client: a failed status is a failure the user can retry.
TEST_F(MediaHttpFetchTest, StoreReportsStatusFailuresAndBodies) {
  const auto good = media_testing::target("m1", "a");
  const auto bad = media_testing::target("m1", "b");
  media_testing::UpdateCollector updates;
  // Passed by reference because the collector holds a mutex and cannot be copied. It is declared
  // before the store and so outlives it.
  ChatMediaStore store(fetch_, std::ref(updates));
  store.allow(good);
  store.allow(bad);
  store.observe(
      media_testing::timelineWith({{good, media_testing::remoteImage(server_.url("/image"))},
                                   {bad, media_testing::remoteImage(server_.url("/missing"))}}),
      {good, bad});
  // Two for each part: downloading, then the outcome.
  const auto seen = updates.waitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  std::optional<ChatMediaState> goodState;
  std::optional<ChatMediaState> badState;
  for (const auto& update : seen) {
    // The two downloads may finish in either order, so outcomes are sorted by target. One that
    // never came leaves its optional empty and fails the comparison below.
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
