#pragma once

#include <cstdint>
#include <string>

namespace brivel::agent {

/// How often the bounds of a cgroup (v2) stopped its tree, from the kernel's own counters:
/// process starts refused at its process bound ("max" in pids.events) and processes the kernel
/// ended at its memory bound ("oom_kill" in memory.events). Unlike the refusal's wording in a
/// command's output (see boundNotice), they cannot be mistaken, but they count for the whole
/// cgroup: the difference between a reading before a command and one after says what happened
/// while it ran, to it or to a command beside it. A plain value.
struct CgroupBoundEvents {
  std::uint64_t refusedProcessStarts = 0;
  std::uint64_t memoryKills = 0;

  /// The counters of the cgroup at `folder`; one that cannot be read reads as zero.
  [[nodiscard]] static CgroupBoundEvents read(const std::string& folder);
  /// What rose since `earlier`; a counter that fell (never, in one cgroup) reads as zero.
  [[nodiscard]] CgroupBoundEvents since(const CgroupBoundEvents& earlier) const;

  bool operator==(const CgroupBoundEvents&) const = default;
};

}  // namespace brivel::agent
