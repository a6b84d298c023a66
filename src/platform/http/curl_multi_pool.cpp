#include "platform/http/curl_multi_pool.hpp"

#include <curl/curl.h>

namespace brivel::platform {

// Room for every handle kept, so giving one back never allocates (and cannot fail).
CurlMultiPool::CurlMultiPool() { idle_.reserve(kMaxIdleMultis); }

CurlMultiPool::~CurlMultiPool() {
  for (auto* multi : idle_) curl_multi_cleanup(static_cast<CURLM*>(multi));
}

void* CurlMultiPool::take() {
  {
    std::scoped_lock lock(mutex_);
    if (!idle_.empty()) {
      auto* multi = idle_.back();
      idle_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void CurlMultiPool::giveBack(void* multi) noexcept {
  if (multi == nullptr) return;
  {
    std::scoped_lock lock(mutex_);
    if (idle_.size() < kMaxIdleMultis) {
      idle_.push_back(multi);
      return;
    }
  }
  // Outside the lock: cleanup closes connections, which may wait on the network.
  curl_multi_cleanup(static_cast<CURLM*>(multi));
}

}  // namespace brivel::platform
