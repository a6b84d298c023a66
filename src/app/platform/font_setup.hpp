#pragma once

#include <thread>

namespace brivel::app {

/// Reads the system's font configuration on a thread of its own, from the start of main(),
/// while Qt connects to the display and the first window is built: the first text that window
/// lays out would otherwise read it then, some sixty files and the font caches, on the main
/// thread. Qt's own reading then finds it done (the library keeps one configuration per
/// process, and two threads reading it at once keep one of the two). Elsewhere nothing is
/// read. Joined when it goes.
class FontSetup {
 public:
  FontSetup();

 private:
  std::jthread reader_;
};

}  // namespace brivel::app
