#include "agent/env/line_feed_count.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace brivel::agent {

int64_t countLineFeeds(std::string_view bytes) noexcept {
  // A row of byte-wide counters, one per lane, that compilers turn into vector compares and
  // adds on any target; a counter takes at most 255 rows before it is added up.
  constexpr std::size_t kLanes = 32;
  constexpr std::size_t kMaxRowsPerSum = 255;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  int64_t count = 0;
  std::size_t at = 0;
  while (size - at >= kLanes) {
    std::array<uint8_t, kLanes> lanes{};
    const std::size_t rows = std::min((size - at) / kLanes, kMaxRowsPerSum);
    for (std::size_t row = 0; row < rows; ++row, at += kLanes) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        lanes[lane] = static_cast<uint8_t>(lanes[lane] + (data[at + lane] == '\n' ? 1 : 0));
      }
    }
    for (const auto lane : lanes) count += lane;
  }
  for (; at < size; ++at) count += data[at] == '\n' ? 1 : 0;
  return count;
}

}  // namespace brivel::agent
