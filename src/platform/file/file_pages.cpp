#include "platform/file/file_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace brivel::platform {
namespace {

[[noreturn]] void throwSystemError(const char* operation) {
  throw std::system_error(errno, std::generic_category(), operation);
}

}  // namespace

// One range is reserved with fresh pages for the whole file, then the file's pages are mapped
// over its start, so the bytes stay contiguous; the tail is read into the fresh pages left.
FilePages FilePages::read(int descriptor, std::size_t size, std::size_t copiedTailBytes) {
  if (size == 0) return FilePages(nullptr, 0);  // no pages for no bytes
  void* reserved =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) throwSystemError("mmap");
  FilePages pages(static_cast<char*>(reserved), size);
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto mapped = size > copiedTailBytes ? (size - copiedTailBytes) / pageSize * pageSize : 0;
  if (mapped > 0) {
    int flags = MAP_PRIVATE | MAP_FIXED;
#ifdef MAP_POPULATE
    // Every page is about to be read: one call maps them all, not a fault per page.
    flags |= MAP_POPULATE;
#endif
    if (::mmap(pages.data_, mapped, PROT_READ, flags, descriptor, 0) == MAP_FAILED) {
      throwSystemError("mmap");
    }
  }
  pages.size_ = mapped;
  while (pages.size_ < size) {
    const auto count = ::pread(descriptor, pages.data_ + pages.size_, size - pages.size_,
                               static_cast<off_t>(pages.size_));
    if (count < 0) {
      if (errno == EINTR) continue;
      throwSystemError("pread");
    }
    if (count == 0) break;
    pages.size_ += static_cast<std::size_t>(count);
  }
  return pages;
}

FilePages::~FilePages() { release(); }

FilePages::FilePages(FilePages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

FilePages& FilePages::operator=(FilePages&& other) noexcept {
  if (this == &other) return *this;
  release();
  data_ = std::exchange(other.data_, nullptr);
  capacity_ = std::exchange(other.capacity_, 0);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void FilePages::release() noexcept {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
}

}  // namespace brivel::platform
