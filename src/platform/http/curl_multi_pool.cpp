#include "platform/http/curl_multi_pool.hpp"

#include <curl/curl.h>

#include "platform/http/curl_library.hpp"

namespace brivel::platform {
namespace {

void cleanUp(CurlHandlePair handles) noexcept {
  // The easy handle first: it is detached, and cleaning up the multi handle closes the
  // connections.
  // Only a pair that holds a handle is cleaned up, and libcurl was loaded to make it.
  if (handles.easy != nullptr) CurlLibrary::loaded().easyCleanup(static_cast<CURL*>(handles.easy));
  if (handles.multi != nullptr) {
    CurlLibrary::loaded().multiCleanup(static_cast<CURLM*>(handles.multi));
  }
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
  return CurlHandlePair{CurlLibrary::loaded().multiInit(), nullptr};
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
