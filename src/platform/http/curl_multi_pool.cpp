#include "platform/http/curl_multi_pool.hpp"

#include <curl/curl.h>

namespace brivel::platform {
namespace {

void cleanUp(CurlHandlePair handles) noexcept {
  // The easy handle first: it is detached, and cleaning up the multi handle closes the
  // connections.
  if (handles.easy != nullptr) curl_easy_cleanup(static_cast<CURL*>(handles.easy));
  if (handles.multi != nullptr) curl_multi_cleanup(static_cast<CURLM*>(handles.multi));
}

}  // namespace

// Room for every pair kept, so giving one back never allocates (and cannot fail).
CurlMultiPool::CurlMultiPool() { idle_.reserve(kMaxIdleMultis); }

CurlMultiPool::~CurlMultiPool() {
  for (const auto handles : idle_) cleanUp(handles);
}

CurlHandlePair CurlMultiPool::take() {
  {
    std::scoped_lock lock(mutex_);
    if (!idle_.empty()) {
      const auto handles = idle_.back();
      idle_.pop_back();
      return handles;
    }
  }
  return CurlHandlePair{curl_multi_init(), nullptr};
}

void CurlMultiPool::giveBack(CurlHandlePair handles) noexcept {
  if (handles.multi == nullptr) {
    cleanUp(handles);
    return;
  }
  {
    std::scoped_lock lock(mutex_);
    if (idle_.size() < kMaxIdleMultis) {
      idle_.push_back(handles);
      return;
    }
  }
  // Outside the lock: cleanup closes connections, which may wait on the network.
  cleanUp(handles);
}

}  // namespace brivel::platform
