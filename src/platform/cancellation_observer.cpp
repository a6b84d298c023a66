/*
 * Ties a registration to a scope: the destructor removes only what was stored, since an observer
 * called at once in the constructor left nothing behind.
 */
#include "platform/cancellation_observer.hpp"

#include <utility>

namespace brivel::platform {

CancellationObserver::CancellationObserver(CancellationSignal& signal,
                                           std::function<void()> observer)
    : signal_(signal), registration_(signal.registerObserver(std::move(observer))) {}

CancellationObserver::~CancellationObserver() {
  if (registration_.isStored) signal_.removeObserver(registration_.id);
}

}  // namespace brivel::platform
