/*
 * Turns what is known of a finished command into text that can be appended to its output.
 * Processes, memory and memory-folder room are checked in turn, and each check that applies adds a
 * paragraph to one string. For the first two, a nonzero cgroup counter takes precedence and the
 * output's wording is searched only when that counter is zero. Nothing here keeps state or runs a
 * command, so the result depends on the three arguments alone.
 */
#include "agent/env/bound_notice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace brivel::agent {
namespace {

// How shells, Python and C and C++ programs report a process start refused at the bound
// (EAGAIN from fork or clone).
constexpr std::array<std::string_view, 4> kProcessRefusals = {
    "Resource temporarily unavailable", "Cannot fork", "can't fork", "fork failed"};
// And an allocation refused at the memory bound.
constexpr std::array<std::string_view, 5> kMemoryRefusals = {
    "Cannot allocate memory", "MemoryError", "std::bad_alloc", "out of memory", "memory exhausted"};

// And a write refused for want of room.
constexpr std::string_view kSpaceRefusal = "No space left on device";

// Plain case-sensitive substring search, so a wording also matches inside a longer word or in text
// the command merely printed.
bool mentionsAny(std::string_view output, const auto& wordings) {
  return std::any_of(wordings.begin(), wordings.end(), [output](std::string_view wording) {
    return output.find(wording) != std::string_view::npos;
  });
}

// Whole mebibytes are rounded down, so 1 GiB less one byte gives "1023 MiB", while 1536 MiB gives
// "1.5 GiB".
std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = 1ULL << 20;
  constexpr std::uint64_t kGibibyte = 1ULL << 30;
  if (bytes >= kGibibyte) return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / kGibibyte);
  return fmt::format("{} MiB", bytes / kMebibyte);
}

}  // namespace

std::optional<std::string> boundNotice(std::string_view output, const CommandBounds& bounds,
                                       const CgroupBoundEvents& sandboxEvents) {
  std::string notice;
  if (sandboxEvents.refusedProcessStarts != 0) {
    // The last argument completes "process start": 1 reads "1 process start was refused", 3 reads
    // "3 process starts were refused".
    notice += fmt::format(
        "\n[sandbox] The sandbox reached its bound of {} processes and threads at once, counted "
        "over all of the session's commands, while the command ran: {} process start{} "
        "refused by that bound.",
        bounds.processes, sandboxEvents.refusedProcessStarts,
        sandboxEvents.refusedProcessStarts == 1 ? " was" : "s were");
  } else if (bounds.processes != 0 && mentionsAny(output, kProcessRefusals)) {
    notice += fmt::format(
        "\n[sandbox] The command reached the sandbox's bound of {} processes and threads at "
        "once: the process start refused above was refused by that bound.",
        bounds.processes);
  }
  if (sandboxEvents.memoryKills != 0) {
    notice += fmt::format(
        "\n[sandbox] The sandbox reached its bound of {} of memory, taken by all of the "
        "session's commands together, while the command ran: the kernel ended {} of their "
        "processes to keep to it.",
        sizeText(bounds.sandboxMemoryBytes), sandboxEvents.memoryKills);
  } else if (bounds.memoryBytesPerProcess != 0 && mentionsAny(output, kMemoryRefusals)) {
    // Names the per-process bound, unlike the branch before it, which names the whole sandbox's.
    notice += fmt::format(
        "\n[sandbox] The command reached the sandbox's bound of {} of memory for each "
        "process: the allocation refused above was refused by that bound.",
        sizeText(bounds.memoryBytesPerProcess));
  }
  // No counter covers folder space, so the wording alone decides; a zero bound skips this, as
  // there is no figure to quote.
  if (bounds.memoryFolderBytes != 0 && output.find(kSpaceRefusal) != std::string_view::npos) {
    notice += fmt::format(
        "\n[sandbox] The sandbox's /tmp, /var/tmp, /dev/shm and /run are kept in memory and hold at "
        "most "
        "{} each: if the write refused above for want of space went there, it reached that "
        "bound (TMPDIR, on disk, has more room).",
        sizeText(bounds.memoryFolderBytes));
  }
  // Each paragraph starts with its own newline, so only the end needs one.
  if (notice.empty()) return std::nullopt;
  notice.push_back('\n');
  return notice;
}

}  // namespace brivel::agent
