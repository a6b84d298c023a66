#include "app/core/app_logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace brivel::app {

namespace {

void writeLine(std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(tag.size() + message.size() + 4);
  line.append("[").append(tag).append("] ").append(message).append("\n");
  // One write keeps the line whole beside other threads' lines; a short write (a full pipe)
  // goes on from where it stopped.
  std::size_t written = 0;
  while (written < line.size()) {
    const auto result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

}  // namespace

void AppLogger::info(std::string_view tag, std::string_view message) { writeLine(tag, message); }

void AppLogger::error(std::string_view tag, std::string_view message) { writeLine(tag, message); }

}  // namespace brivel::app
