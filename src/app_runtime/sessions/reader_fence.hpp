#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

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

  /// How much news has come so far; taken by the reader before it looks for more events, for
  /// pass(Mark).
  using Mark = std::uint64_t;

  /// Holds `delivery` until the reader next passes; runs it at once on a closed fence.
  void add(Delivery delivery);
  /// Taken before the reader finds its stream empty: news added up to the mark was learned
  /// after the events before it were published, so the reader has told them all.
  [[nodiscard]] Mark mark();
  /// The reader has told everything published before `mark` was taken: runs, in order, what
  /// was added before it. News added since waits for a later pass, since its events may have
  /// come after the reader looked.
  void pass(Mark mark);
  /// The reader has told everything published before now: runs, in order, all that waits.
  void pass();
  /// The signal the reader sleeps on beside its stream: fired by the next add(), and fired
  /// already when news waits.
  [[nodiscard]] std::shared_ptr<platform::CancellationSignal> wakeOnNews();
  /// The reader has ended: runs what waits, and whatever comes later at once.
  void close();

 private:
  void deliverUpTo(Mark mark);

  std::mutex mutex_;
  // What waits, oldest first, each with the count of news added before it.
  std::deque<std::pair<Mark, Delivery>> waiting_;
  Mark added_ = 0;
  // The reader's current sleep, fired by the next add.
  std::shared_ptr<platform::CancellationSignal> wake_;
  bool isClosed_ = false;
};

}  // namespace brivel::runtime
