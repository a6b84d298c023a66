#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace brivel::platform {

/// The libcurl multi handles of one client that no transfer is using, each with its cache of
/// open connections, DNS answers and TLS sessions. A transfer takes one and gives it back, so
/// the next request to the same host goes out on the connection the last one left open
/// (keep-alive; HTTP/2 where the server offers it) instead of a new TCP and TLS handshake.
/// Taking out is exclusive: a handle serves one thread at a time, as libcurl requires, and
/// concurrent transfers each get their own. Safe to call from any thread.
///
/// Handles travel as void*, which is what libcurl declares CURLM to be; the header stays free
/// of curl.h.
class CurlMultiPool {
 public:
  CurlMultiPool();
  /// Frees the idle handles, closing their connections. No handle may be out.
  ~CurlMultiPool();

  CurlMultiPool(const CurlMultiPool&) = delete;
  CurlMultiPool& operator=(const CurlMultiPool&) = delete;

  /// The handle given back last, else a new one; nullptr when libcurl cannot make one.
  [[nodiscard]] void* take();
  /// Keeps `multi`, which must have no transfer attached, for a later take(); frees it when
  /// enough handles are idle already.
  void giveBack(void* multi) noexcept;

 private:
  // More idle handles than transfers that ever ran at once would only hold open connections.
  static constexpr std::size_t kMaxIdleMultis = 8;

  std::mutex mutex_;
  std::vector<void*> idle_;
};

}  // namespace brivel::platform
