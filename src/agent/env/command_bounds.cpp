#include "agent/env/command_bounds.hpp"

#include <unistd.h>

#include <algorithm>

namespace brivel::agent {

namespace {
// What a machine that does not report its memory is taken to have.
constexpr std::uint64_t kAssumedMemoryBytes = 8ULL << 30;
}  // namespace

CommandBounds CommandBounds::forThisMachine() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                               static_cast<std::uint64_t>(pageSize)
                                                         : kAssumedMemoryBytes;
  return CommandBounds{kDefaultProcesses, memory / 2, std::min(memory / 16, kMaxMemoryFolderBytes),
                       memory / 2};
}

}  // namespace brivel::agent
