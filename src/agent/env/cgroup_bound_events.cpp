#include "agent/env/cgroup_bound_events.hpp"

#include <fstream>
#include <string_view>

namespace brivel::agent {
namespace {

// The value of `key` in an events file of "key value" lines; zero where it is missing.
std::uint64_t counterIn(const std::string& path, std::string_view key) {
  std::ifstream file(path);
  std::string name;
  std::uint64_t value = 0;
  while (file >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

std::uint64_t rise(std::uint64_t now, std::uint64_t earlier) {
  return now > earlier ? now - earlier : 0;
}

}  // namespace

CgroupBoundEvents CgroupBoundEvents::read(const std::string& folder) {
  // "max" in memory.events counts every time the tree reached the bound and the kernel
  // reclaimed memory (a large file's page cache does that harmlessly); only a kill stops a
  // command.
  return {counterIn(folder + "/pids.events", "max"),
          counterIn(folder + "/memory.events", "oom_kill")};
}

CgroupBoundEvents CgroupBoundEvents::since(const CgroupBoundEvents& earlier) const {
  return {rise(refusedProcessStarts, earlier.refusedProcessStarts),
          rise(memoryKills, earlier.memoryKills)};
}

}  // namespace brivel::agent
