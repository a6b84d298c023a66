#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace brivel::test_support {

// Whether the code under test runs instrumented: clang names its sanitizers as features, GCC
// defines a macro for each.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRIVEL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRIVEL_TEST_SANITIZED 1
#endif

/// Whether a generated table runs whole in this build: only in an optimised one without a
/// sanitizer (`make test-release`), where its whole product takes seconds. A sanitized build runs
/// the same code many times slower, and there a sample of each large table keeps CI's entries
/// short; the optimised run still meets every case.
#if defined(NDEBUG) && !defined(BRIVEL_TEST_SANITIZED)
inline constexpr bool kRunsWholeTables = true;
#else
inline constexpr bool kRunsWholeTables = false;
#endif
#undef BRIVEL_TEST_SANITIZED

/// The positions of a table of `size` cases that this build runs, in table order: every one where
/// kRunsWholeTables, and otherwise `sampleSize` of them picked by `seed`, the first and the last
/// always among them (the table's plainest and its furthest shapes). The pick depends on nothing
/// but the three numbers, so every run of a build meets the same cases, and a failure found by
/// one run is found again by the next.
inline std::vector<std::size_t> sampledPositions(std::size_t size, std::size_t sampleSize,
                                                 std::uint64_t seed) {
  std::vector<std::size_t> positions(size);
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  sampleSize = std::max(sampleSize, std::size_t{2});
  if (kRunsWholeTables || sampleSize >= size) return positions;
  // A partial Fisher-Yates shuffle of the inner positions, on the engine's raw output: the
  // standard fixes mt19937_64's sequence, where a distribution's is each library's own.
  std::mt19937_64 engine(seed);
  const auto inner = sampleSize - 2;
  for (std::size_t picked = 0; picked < inner; ++picked) {
    const auto from = 1 + picked;
    const auto remaining = size - 1 - from;
    const auto chosen = from + static_cast<std::size_t>(engine() % remaining);
    std::swap(positions[from], positions[chosen]);
  }
  std::vector<std::size_t> sample(positions.begin() + 1,
                                  positions.begin() + static_cast<std::ptrdiff_t>(1 + inner));
  sample.push_back(0);
  sample.push_back(size - 1);
  std::sort(sample.begin(), sample.end());
  return sample;
}

/// A seed named by a text (FNV-1a), for tables that sample several parts apart, each under a seed
/// of its own so that they do not all pick the same positions.
constexpr std::uint64_t seedOf(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : name) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
  }
  return hash;
}

/// The cases of `table` that this build runs (see sampledPositions), in table order.
template <typename Case>
std::vector<Case> sampledTable(std::vector<Case> table, std::size_t sampleSize,
                               std::uint64_t seed) {
  std::vector<Case> sample;
  for (const auto position : sampledPositions(table.size(), sampleSize, seed)) {
    sample.push_back(std::move(table[position]));
  }
  return sample;
}

}  // namespace brivel::test_support
