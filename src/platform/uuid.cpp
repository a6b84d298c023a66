#include "platform/uuid.hpp"

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace brivel::platform {
namespace {

constexpr std::size_t kUuidBytes = 16;

void readKernelEntropy(uint8_t* bytes, std::size_t count) {
  if (getentropy(bytes, count) != 0) {
    throw std::system_error(errno, std::generic_category(), "reading random bytes for a UUID");
  }
}

/// Fills all of `bytes` from the kernel's generator, which answers at most 256 bytes a call.
void fillFromKernel(uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kMaxEntropyCall = 256;
  for (std::size_t offset = 0; offset < count; offset += kMaxEntropyCall) {
    readKernelEntropy(bytes + offset, std::min(kMaxEntropyCall, count - offset));
  }
}

/// Kernel randomness drawn a page at a time, so a burst of identifiers (a long history being
/// read) costs sixteen system calls per 255 UUIDs rather than one each. The bytes are
/// the kernel's own, never stretched by a generator. The page is marked MADV_WIPEONFORK: a
/// child of fork() finds it zeroed, so its count reads "empty" and it draws afresh instead of
/// handing out the identifiers its parent will hand out next.
class EntropyPool {
 public:
  EntropyPool() {
    void* page = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    if (page == MAP_FAILED) return;
#ifdef MADV_WIPEONFORK
    const bool wipesOnFork = madvise(page, sizeof(Page), MADV_WIPEONFORK) == 0;
#else
    const bool wipesOnFork = false;
#endif
    if (!wipesOnFork) {
      // Without the wipe a pool would repeat across fork(); such a kernel gets no pool.
      munmap(page, sizeof(Page));
      return;
    }
    page_ = static_cast<Page*>(page);
  }
  ~EntropyPool() {
    if (page_ != nullptr) munmap(page_, sizeof(Page));
  }
  EntropyPool(const EntropyPool&) = delete;
  EntropyPool& operator=(const EntropyPool&) = delete;

  void take(uint8_t* out, std::size_t count) {
    if (page_ == nullptr) {
      readKernelEntropy(out, count);
      return;
    }
    if (page_->remaining < count) {
      fillFromKernel(page_->bytes.data(), page_->bytes.size());
      page_->remaining = page_->bytes.size();
    }
    auto* source = page_->bytes.data() + (page_->bytes.size() - page_->remaining);
    std::memcpy(out, source, count);
    page_->remaining -= count;
  }

 private:
  struct Page {
    std::size_t remaining;
    std::array<uint8_t, 4096 - sizeof(std::size_t)> bytes;
  };
  Page* page_ = nullptr;
};

}  // namespace

std::string newUuidV4() {
  // One pool per thread: no lock, and no state shared between threads.
  thread_local EntropyPool pool;
  std::array<uint8_t, kUuidBytes> bytes{};
  pool.take(bytes.data(), bytes.size());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0FU) | 0x40U);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant

  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(36, '-');
  std::size_t position = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index == 4 || index == 6 || index == 8 || index == 10) ++position;
    text[position++] = kDigits[bytes[index] >> 4];
    text[position++] = kDigits[bytes[index] & 0x0FU];
  }
  return text;
}

}  // namespace brivel::platform
