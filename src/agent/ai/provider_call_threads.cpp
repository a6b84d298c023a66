#include "agent/ai/provider_call_threads.hpp"

#include <utility>

#include "platform/cancellation_observer.hpp"

namespace brivel::agent {

ProviderCallThreads::~ProviderCallThreads() {
  // The threads join as threads_ goes; a call handed over but not yet taken still runs, with
  // its signal already fired.
  shutdown_.cancel();
}

void ProviderCallThreads::start(std::shared_ptr<platform::CancellationSignal> callSignal,
                                Body body) {
  threads_.run([this, callSignal = std::move(callSignal), body = std::move(body)] {
    run(*callSignal, body);
  });
}

void ProviderCallThreads::run(platform::CancellationSignal& callSignal, const Body& body) {
  // Asking the call's signal also consults its own probe, as a direct wait on it would.
  platform::CancellationSignal signal([&callSignal] { return callSignal.isCancelled(); });
  const platform::CancellationObserver onCall(callSignal, [&signal] { signal.cancel(); });
  const platform::CancellationObserver onShutdown(shutdown_, [&signal] { signal.cancel(); });
  body(signal);
}

}  // namespace brivel::agent
