#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace brivel::platform {

/// A libcurl multi handle with the easy handle that ran its last transfer, if any. Handles
/// travel as void*, which is what libcurl declares CURLM and CURL to be; the header stays free
/// of curl.h.
struct CurlHandlePair {
  void* multi = nullptr;
  /// Reset to libcurl's defaults; null when the multi handle comes without one.
  void* easy = nullptr;
};

/// The libcurl multi handles of one client that no transfer is using, each with its cache of
/// open connections, DNS answers and TLS sessions, and the easy handle of its last transfer. A
/// transfer takes a pair and gives it back, so the next request to the same host goes out on
/// the connection the last one left open (keep-alive; HTTP/2 where the server offers it)
/// instead of a new TCP and TLS handshake, from a handle whose buffers already exist. Taking
/// out is exclusive: a handle serves one thread at a time, as libcurl requires, and concurrent
/// transfers each get their own. Safe to call from any thread.
class CurlMultiPool {
 public:
  CurlMultiPool();
  /// Frees the idle handles, closing their connections. No handle may be out.
  ~CurlMultiPool();

  CurlMultiPool(const CurlMultiPool&) = delete;
  CurlMultiPool& operator=(const CurlMultiPool&) = delete;

  /// The pair given back last, else a new multi handle without an easy one; a null multi
  /// handle when libcurl cannot make one.
  [[nodiscard]] CurlHandlePair take();
  /// Keeps `handles` for a later take(): the multi handle must have no transfer attached and
  /// the easy handle, when present, must be reset. Frees them when enough pairs are idle
  /// already.
  void giveBack(CurlHandlePair handles) noexcept;

 private:
  // More idle handles than transfers that ever ran at once would only hold open connections.
  static constexpr std::size_t kMaxIdleMultis = 8;

  std::mutex mutex_;
  std::vector<CurlHandlePair> idle_;
};

}  // namespace brivel::platform
