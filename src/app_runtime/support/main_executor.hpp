#pragma once

#include <functional>

namespace brivel::runtime {

/// Runs closures on the main thread, where the app services keep their state. The app binds it
/// to its event loop and tests to a queue they drain by hand. A small copyable handle: copies
/// share the one poster, which must accept closures from any thread.
class MainExecutor {
 public:
  using Task = std::function<void()>;
  /// Queues a task for the main thread; never runs it in place, even when called there.
  using Poster = std::function<void(Task task)>;

  explicit MainExecutor(Poster poster);

  /// Queues `task` to run on the main thread after the tasks posted before it. Callable from
  /// any thread.
  void post(Task task) const;

 private:
  Poster poster_;
};

}  // namespace brivel::runtime
