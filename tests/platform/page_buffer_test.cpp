/*
 * Checks that a page buffer starts zeroed, hands its bytes over on a move and unmaps large blocks
 * as soon as it lets go of them. The unmapping is seen from outside the class: a test keeps the
 * raw address and asks the kernel about it, without reading through it.
 */
#include "platform/page_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace brivel::platform {
namespace {

// Whether every page of the range is mapped in the process: mincore fails with ENOMEM on a
// range that holds an unmapped page.
bool isMapped(const uint8_t* data, std::size_t size) {
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // mincore needs a page-aligned start. With 4096-byte pages, 100 bytes at 8200 become start 8192
  // and length 108, so one entry in the vector.
  const auto start = reinterpret_cast<std::uintptr_t>(data) / pageSize * pageSize;
  const auto length = reinterpret_cast<std::uintptr_t>(data) + size - start;
  std::vector<unsigned char> resident((length + pageSize - 1) / pageSize);
  if (::mincore(reinterpret_cast<void*>(start), length, resident.data()) == 0) return true;
  EXPECT_EQ(errno, ENOMEM);
  return false;
}

TEST(PageBuffer, HoldsZeroedBytesOfEverySize) {
  for (const std::size_t size : {std::size_t{1}, PageBuffer::kMappedFrom - 1,
                                 PageBuffer::kMappedFrom, std::size_t{5'000'001}}) {
    SCOPED_TRACE(size);
    PageBuffer buffer(size);
    ASSERT_EQ(buffer.size(), size);
    ASSERT_NE(buffer.data(), nullptr);
    for (std::size_t index = 0; index < size; index += 997) EXPECT_EQ(buffer.data()[index], 0);
    EXPECT_EQ(buffer.data()[size - 1], 0);
    buffer.data()[0] = 1;
    buffer.data()[size - 1] = 2;
    const PageBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.size(), size);
    // At size 1 the first and last byte are the same, so the later write of 2 wins.
    EXPECT_EQ(moved.data()[0], size == 1 ? 2 : 1);
    EXPECT_EQ(moved.data()[size - 1], 2);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
  }
  const PageBuffer empty(0);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
}

// A large buffer's pages leave the process with it, whether it is destroyed or replaced.
TEST(PageBuffer, GivesLargeBuffersBackToTheSystemAtOnce) {
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 5;
  const uint8_t* destroyedData = nullptr;
  {
    const PageBuffer buffer(kSize);
    destroyedData = buffer.data();
    ASSERT_TRUE(isMapped(destroyedData, kSize));
  }
  EXPECT_FALSE(isMapped(destroyedData, kSize));

  PageBuffer replaced(kSize);
  const uint8_t* replacedData = replaced.data();
  // The new buffer is built while the old one still holds its pages, so it cannot take over the
  // address checked next.
  replaced = PageBuffer(PageBuffer::kMappedFrom);
  EXPECT_FALSE(isMapped(replacedData, kSize));
  EXPECT_TRUE(isMapped(replaced.data(), replaced.size()));
}

}  // namespace
}  // namespace brivel::platform
