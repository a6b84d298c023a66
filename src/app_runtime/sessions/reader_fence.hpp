#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::runtime {

/// Holds news that another thread learned from a harness (a compaction command's end) until
/// the session's reader has told the main thread every event the harness published before it:
/// passed on by the reader, the news reaches the main thread behind the reader's account of
/// those events, never ahead of it. Shared by the reader and the threads that wait on commands;
/// every member may be called from any thread.
///
/// The reader passes whenever its stream holds nothing more (everything published so far is
/// told), and once it has rebuilt its state after falling behind. A reader that ends, however
/// it ends, closes the fence: what waits goes on then, and later news at once, so nothing ever
/// waits on a reader that has stopped.
class ReaderFence {
 public:
  /// Passes one piece of news on: posts it to the main thread.
  using Delivery = std::function<void()>;

  /// Holds `delivery` until the reader next passes; runs it at once on a closed fence.
  void add(Delivery delivery);
  /// The reader has told everything published before now: runs, in order, what was added
  /// before this call.
  void pass();
  /// The signal the reader sleeps on beside its stream: fired by the next add(), and fired
  /// already when news waits.
  [[nodiscard]] std::shared_ptr<platform::CancellationSignal> wakeOnNews();
  /// The reader has ended: runs what waits, and whatever comes later at once.
  void close();

 private:
  void deliverWaiting();

  std::mutex mutex_;
  std::vector<Delivery> waiting_;
  // The reader's current sleep, fired by the next add.
  std::shared_ptr<platform::CancellationSignal> wake_;
  bool isClosed_ = false;
};

}  // namespace brivel::runtime
