#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brivel::runtime {

/// A worker thread that runs blocking work (the keychain, the network, files under a lock) for
/// a main-thread service, one task at a time in the order posted. Owned by the service;
/// post() may be called from any thread. The thread starts with the first task: the app builds
/// a dozen services before its first window, most of which have nothing to do until later, and
/// a thread started then slows that window's building (its stack and allocator arena are mapped
/// beside the toolkit's own start).
///
/// Destroying the queue waits for the running task; the owner chooses what becomes of those
/// already posted. A service whose work must land (a write posted just before the service goes)
/// has them run; one whose work only serves a view that is gone (a layout, a page to show) has
/// them dropped, so that its going, and the app's quit, wait for one task at most. A task that
/// may run after its service went must capture only what it needs by value (never the owning
/// service itself) and hand its result back through the MainExecutor.
class BackgroundQueue {
 public:
  using Task = std::function<void()>;

  /// What destroying the queue does with the tasks posted but not yet started.
  enum class Posted {
    run,
    /// Destroyed unrun, on the thread that destroys the queue, before it waits for the running
    /// task.
    drop,
  };

  /// No thread yet; the jthread's own destructor stops and joins the one post() starts.
  explicit BackgroundQueue(Posted atDestruction = Posted::run) : atDestruction_(atDestruction) {}
  /// Drops the waiting tasks if so chosen, then stops and joins the thread.
  ~BackgroundQueue();

  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;

  /// Queues `task`, starting the worker if it is the first (where no thread can be started,
  /// runs it here). A task must not throw: it catches its own failures and reports them.
  void post(Task task);

 private:
  void run(const std::stop_token& stop);

  const Posted atDestruction_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> tasks_;
  // Last, so it is joined before the tasks it may run are destroyed. Started under mutex_.
  std::jthread worker_;
};

}  // namespace brivel::runtime
