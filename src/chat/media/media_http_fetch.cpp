/*
 * Turns an HTTP client into the download function a media store calls. Each call checks the URL
 * and its host, sends one request, and gathers the reply through two handlers: the head decides
 * whether the body is wanted, then the chunks fill it. A handler refuses a reply by throwing out
 * of send. The byte limit is checked in both, since the announced length may be missing or wrong.
 */
#include "chat/media/media_http_fetch.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/media/media_download_error.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/network_error.hpp"
#include "platform/http/private_network_address.hpp"

namespace brivel::chat {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kFirstSuccessStatus = 200;
constexpr int kFirstNonSuccessStatus = 300;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> mediaTypeOf(const platform::HttpResponseHead& head) {
  const auto value = head.headerValue("Content-Type");
  if (!value) return std::nullopt;
  // With no semicolon, find gives npos and substr keeps the whole value; "image/png; q=1" gives
  // "image/png".
  const auto type = trimmed(value->substr(0, value->find(';')));
  if (type.empty()) return std::nullopt;
  return std::string(type);
}

std::optional<std::uint64_t> contentLengthOf(const platform::HttpResponseHead& head) {
  const auto value = head.headerValue("Content-Length");
  if (!value) return std::nullopt;
  const auto text = trimmed(*value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // The whole text must be digits that fit 64 bits. "12, 12", an empty value or an overflow counts
  // as no length, leaving the limit to the chunks.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// The host as written in a checked http(s) URL: without user info and port, an IPv6 literal
// with its brackets.
std::string_view hostOf(std::string_view url) {
  auto authority = url.substr(url.find("://") + 3);
  // Cut before looking for '@' or ':', which may also occur in a path or query.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // Must come before the port cut, because an IPv6 literal has colons of its own: "[::1]:8080"
  // gives "[::1]".
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

ChatMediaStore::Fetch makeMediaHttpFetch(std::shared_ptr<platform::HttpClient> client,
                                         MediaDownloadLimits limits,
                                         platform::PeerAddressPolicy peers) {
  return [client = std::move(client), limits, peers](const std::string& url,
                                                     platform::CancellationSignal& signal) {
    ChatMediaStore::checkMediaURL(url);
    const bool isPublicOnly = peers == platform::PeerAddressPolicy::publicOnly;
    // This judges only the host as written; the policy passed in the request covers the address
    // actually connected to.
    if (isPublicOnly && platform::isPrivateNetworkHost(hostOf(url))) {
      throw MediaDownloadError::privateAddress();
    }
    platform::HttpRequest request{.url = url, .peerAddresses = peers};
    request.timeouts = {.connect = limits.connect, .idle = limits.total, .total = limits.total};
    request.maxChunkBytes = kChunkBytes;
    std::vector<uint8_t> body;
    std::optional<std::string> mediaType;
    // The handlers fill the locals above by reference, so they may run only until send returns.
    platform::HttpResponseHandler handler{
        .onHead =
            [&](const platform::HttpResponseHead& head) {
              if (head.status < kFirstSuccessStatus || head.status >= kFirstNonSuccessStatus) {
                throw MediaDownloadError::httpStatus(head.status);
              }
              const auto length = contentLengthOf(head);
              if (length && *length > limits.maxBytes) {
                throw MediaDownloadError::tooLarge(limits.maxBytes);
              }
              // Reserved only after the limit check, so an announced length cannot claim more
              // memory than maxBytes.
              if (length) body.reserve(static_cast<std::size_t>(*length));
              mediaType = mediaTypeOf(head);
            },
        .onChunk =
            [&](std::string_view chunk) {
              // body never exceeds maxBytes, so the subtraction cannot wrap, while adding the
              // sizes could.
              if (chunk.size() > limits.maxBytes - body.size()) {
                throw MediaDownloadError::tooLarge(limits.maxBytes);
              }
              body.insert(body.end(), chunk.begin(), chunk.end());
            },
    };
    try {
      client->send(request, handler, signal);
    } catch (const platform::NetworkError& error) {
      // Gives a refusal made while connecting the same error as the host check above; other
      // network errors pass through unchanged.
      if (error.kind() == platform::NetworkError::Kind::privateAddress) {
        throw MediaDownloadError::privateAddress();
      }
      throw;
    }
    return ChatMediaDownloadResult{std::make_shared<const std::vector<uint8_t>>(std::move(body)),
                                   std::move(mediaType)};
  };
}

}  // namespace brivel::chat
