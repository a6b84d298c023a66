/*
 * Writes the id maps of a new user namespace and lowers resource limits through plain system calls
 * and stack buffers, stopping at the first failure and giving its errno.
 */
#include "agent/env/linux/resource_bounds.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace brivel::agent {
namespace {

// Room for "ID ID 1\n" with two ten-digit ids.
constexpr std::size_t kMapLineBytes = 32;

// "id id 1\n": the id mapped to itself, alone.
std::size_t writeMapLine(std::array<char, kMapLineBytes>& line, unsigned int id) noexcept {
  // Digits come out last first and are copied backwards: 1000 is stored as "0001" and gives "1000
  // 1000 1\n". The do-while still writes one digit for id 0.
  std::array<char, 10> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0);
  std::size_t length = 0;
  for (int copy = 0; copy < 2; ++copy) {
    for (std::size_t index = count; index > 0; --index) line[length++] = digits[index - 1];
    line[length++] = ' ';
  }
  line[length++] = '1';
  line[length++] = '\n';
  return length;
}

int writeWhole(const char* path, std::string_view text) noexcept {
  const int file = ::open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return errno;
  const auto written = ::write(file, text.data(), text.size());
  // One write must take the whole text, as the kernel accepts an id map only once; a short write
  // therefore counts as EIO rather than being continued.
  const int error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : EIO);
  ::close(file);
  return error;
}

int lowerLimit(int resource, std::uint64_t value) noexcept {
  if (value == 0) return 0;
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) return errno;
  const auto bound = static_cast<rlim_t>(value);
  // A lower hard limit is already stricter and raising it could be refused: with a hard limit of
  // 100 a bound of 200 changes nothing, while 300 is lowered to 200.
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max < bound) return 0;
  const rlimit lowered{bound, bound};
  return ::setrlimit(resource, &lowered) == 0 ? 0 : errno;
}

}  // namespace

int mapIdsToThemselves(uid_t uid, gid_t gid) noexcept {
  std::array<char, kMapLineBytes> line{};
  // Without the setgroups refusal an unprivileged process may not write its group map.
  if (const int error = writeWhole("/proc/self/setgroups", "deny"); error != 0) return error;
  auto length = writeMapLine(line, uid);
  if (const int error = writeWhole("/proc/self/uid_map", {line.data(), length}); error != 0) {
    return error;
  }
  length = writeMapLine(line, gid);
  return writeWhole("/proc/self/gid_map", {line.data(), length});
}

int applyResourceBounds(std::uint64_t processes, std::uint64_t memoryBytes) noexcept {
  if (const int error = lowerLimit(RLIMIT_NPROC, processes); error != 0) return error;
  return lowerLimit(RLIMIT_DATA, memoryBytes);
}

}  // namespace brivel::agent
