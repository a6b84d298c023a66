#include "platform/large_block_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace brivel::platform {
namespace {

// A vector grown past the size that takes pages of its own and shrunk below it again moves its
// elements between the heap and its own pages each way; the address sanitizer catches a block
// given back the wrong way, and the values show a copy cut short.
TEST(LargeBlockAllocator, KeepsElementsAcrossHeapAndOwnPages) {
  std::vector<uint64_t, LargeBlockAllocator<uint64_t>> numbers;
  const auto count = 3 * large_blocks::kOwnPagesFrom / sizeof(uint64_t) + 7;
  for (uint64_t number = 0; number < count; ++number) numbers.push_back(number);
  std::vector<uint64_t, LargeBlockAllocator<uint64_t>> expected(count);
  std::iota(expected.begin(), expected.end(), uint64_t{0});
  EXPECT_EQ(numbers, expected);
  numbers.resize(100);
  numbers.shrink_to_fit();
  expected.resize(100);
  EXPECT_EQ(numbers, expected);

  std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>> text;
  for (std::size_t place = 0; text.size() <= large_blocks::kOwnPagesFrom; ++place) {
    text += std::to_string(place);
  }
  EXPECT_EQ(text.substr(0, 12), "012345678910");
  const auto copy = text;
  EXPECT_EQ(copy, text);
}

}  // namespace
}  // namespace brivel::platform
