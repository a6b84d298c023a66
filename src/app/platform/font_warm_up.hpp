#pragma once

#include <thread>

namespace brivel::app {

/// Fills Qt's font database on a thread of its own while the first window is built: the list
/// of the system's fonts and the fallbacks of the default family, which the first label's
/// layout would otherwise gather on the main thread. Both are kept once per process, behind
/// Qt's lock, so the window's building finds them there or waits for the one reading. Made
/// once the application object exists, and gone (joined) before it goes.
class FontWarmUp {
 public:
  FontWarmUp();

 private:
  std::jthread reader_;
};

}  // namespace brivel::app
