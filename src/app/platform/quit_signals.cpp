#include "app/platform/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <system_error>
#include <utility>

namespace brivel::app {
namespace {

// A signal handler can reach no object: the write end of the one QuitSignals' pipe is all it
// touches, -1 while there is none. A lock-free atomic is safe to read in a handler.
std::atomic<int> signalWriteEnd{-1};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteQuitSignal(int /*signal*/) {
  const auto savedErrno = errno;
  const int descriptor = signalWriteEnd.load(std::memory_order_relaxed);
  if (descriptor >= 0) {
    const char byte = 1;
    // A full pipe already holds a quit that has not been taken.
    [[maybe_unused]] const auto written = ::write(descriptor, &byte, 1);
  }
  errno = savedErrno;
}

// Close-on-exec, so no command a tool starts holds it, and never blocking: the handler must
// not wait on a full pipe, nor the main thread on an empty one.
void preparePipeEnd(const platform::FileDescriptor& end) {
  if (::fcntl(end.get(), F_SETFD, FD_CLOEXEC) != 0 || !end.setNonBlocking()) {
    throw std::system_error(errno, std::generic_category(), "preparing the quit signals' pipe");
  }
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "making the quit signals' pipe");
  }
  readEnd_ = platform::FileDescriptor(ends[0]);
  writeEnd_ = platform::FileDescriptor(ends[1]);
  preparePipeEnd(readEnd_);
  preparePipeEnd(writeEnd_);

  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { takeSignals(); });

  [[maybe_unused]] const int earlier = signalWriteEnd.exchange(writeEnd_.get());
  assert(earlier < 0 && "one QuitSignals at a time");
  struct sigaction action {};
  action.sa_handler = noteQuitSignal;
  sigemptyset(&action.sa_mask);
  // A system call the signal interrupts goes on: the quit comes through the event loop.
  action.sa_flags = SA_RESTART;
  for (std::size_t index = 0; index < kSignals.size(); ++index) {
    ::sigaction(kSignals[index], nullptr, &previous_[index]);
    if (previous_[index].sa_handler == SIG_IGN) continue;
    isHandled_[index] = ::sigaction(kSignals[index], &action, nullptr) == 0;
  }
}

QuitSignals::~QuitSignals() {
  for (std::size_t index = 0; index < kSignals.size(); ++index) {
    if (isHandled_[index]) ::sigaction(kSignals[index], &previous_[index], nullptr);
  }
  signalWriteEnd.store(-1);
}

void QuitSignals::takeSignals() {
  char bytes[64];
  bool hasSignal = false;
  for (;;) {
    const auto count = ::read(readEnd_.get(), bytes, sizeof bytes);
    if (count > 0) {
      hasSignal = true;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    break;
  }
  if (hasSignal && quit_) quit_();
}

}  // namespace brivel::app
