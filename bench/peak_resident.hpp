#pragma once

#include <fstream>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace brivel::bench {

// The benchmarks share one process, and with it the kernel's high-water mark of its resident
// memory: a benchmark that reports its own peak resets the mark first. Where the system keeps
// no such mark (outside Linux) the peak reads 0.

/// Sets the peak resident memory back to the memory resident now.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Hands the heap's free memory back to the system, then sets the peak back to what is resident:
/// a process's peak that no longer counts what earlier benchmarks freed.
inline void resetPeakResidentToLive() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  resetPeakResident();
}

/// The peak resident memory since the last reset, in MiB.
inline double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace brivel::bench
