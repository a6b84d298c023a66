#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "chat/media/chat_media_store.hpp"
#include "platform/http/http_request.hpp"

namespace brivel::platform {
class HttpClient;
}  // namespace brivel::platform

namespace brivel::chat {

/// The bounds of one media download. Media addresses come from model and tool output, so
/// nothing about a download is left to the server: its size and its time are capped.
struct MediaDownloadLimits {
  static constexpr std::size_t kDefaultMaxBytes = 25 * 1024 * 1024;

  std::size_t maxBytes = kDefaultMaxBytes;
  std::chrono::milliseconds connect = std::chrono::seconds(15);
  std::chrono::milliseconds total = std::chrono::seconds(30);
};

/// The store's download over `client`: one GET of an http or https address, no redirects and
/// no credentials. A 2xx reply's body is the result, with the Content-Type's media type (its
/// parameters dropped); any other status fails with MediaDownloadError::httpStatus, so that the
/// part can be retried, and a body past `limits.maxBytes` with tooLarge as soon as it is known
/// (from Content-Length, else while it arrives). Errors never carry the address.
///
/// With `peers` publicOnly (the only setting outside tests) a host that is, or resolves to, a
/// loopback or private address fails with MediaDownloadError::privateAddress before anything
/// is sent. Tests that serve media from 127.0.0.1 pass PeerAddressPolicy::any.
[[nodiscard]] ChatMediaStore::Fetch makeMediaHttpFetch(
    std::shared_ptr<platform::HttpClient> client, MediaDownloadLimits limits = {},
    platform::PeerAddressPolicy peers = platform::PeerAddressPolicy::publicOnly);

}  // namespace brivel::chat
