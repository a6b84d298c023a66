#include "platform/file/file_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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
// over its start, so the bytes stay contiguous; readMore reads the tail into the fresh pages
// left, as the reader reaches it.
FilePages FilePages::read(FileDescriptor file, std::size_t size, std::size_t copiedTailBytes) {
  // Not populated up front: a reader that releases what it has read would otherwise hold the
  // whole file at once. A fault maps several neighbouring pages of the page cache.
  return map(std::move(file), size, copiedTailBytes, 0);
}

FilePages FilePages::readWhole(FileDescriptor file, std::size_t size,
                               std::size_t copiedTailBytes) {
#ifdef MAP_POPULATE
  return map(std::move(file), size, copiedTailBytes, MAP_POPULATE);
#else
  return map(std::move(file), size, copiedTailBytes, 0);
#endif
}

FilePages FilePages::map(FileDescriptor file, std::size_t size, std::size_t copiedTailBytes,
                         int mapFlags) {
  if (size == 0) return FilePages(nullptr, 0, FileDescriptor());  // no pages for no bytes
  void* reserved =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) throwSystemError("mmap");
  const int descriptor = file.get();
  FilePages pages(static_cast<char*>(reserved), size, std::move(file));
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto mapped = size > copiedTailBytes ? (size - copiedTailBytes) / pageSize * pageSize : 0;
  if (mapped > 0) {
    if (::mmap(pages.data_, mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED | mapFlags, descriptor,
               0) == MAP_FAILED) {
      throwSystemError("mmap");
    }
  }
  pages.mapped_ = mapped;
  pages.size_ = mapped;
  return pages;
}

bool FilePages::readMore(std::size_t keepFrom) {
  if (size_ >= end_) return false;
  const auto from = std::clamp(keepFrom, mapped_, size_);
  const auto kept = size_ - from;
  const auto until = std::min(end_, size_ + std::max(kReadStep, kept));
  // One call: a file gives fewer bytes than asked only where it ends.
  ssize_t count = 0;
  do {
    count = ::pread(file_.get(), data_ + from, until - from, static_cast<off_t>(from));
  } while (count < 0 && errno == EINTR);
  if (count < 0) throwSystemError("pread");
  const auto got = from + static_cast<std::size_t>(count);
  if (got < until) end_ = got;  // cut short, or shorter than its size when opened
  size_ = got;
  return got > from;
}

void FilePages::releaseBefore(std::size_t offset) noexcept {
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto end = std::min(offset, size_) / pageSize * pageSize;
  if (end <= released_) return;
  // Mapped pages come back from the page cache if touched again; copied ones would come back
  // zeroed, which the contract rules out. Either way the process holds neither meanwhile.
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

FilePages::~FilePages() { release(); }

FilePages::FilePages(FilePages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      size_(std::exchange(other.size_, 0)),
      end_(std::exchange(other.end_, 0)),
      released_(std::exchange(other.released_, 0)),
      file_(std::move(other.file_)) {}

FilePages& FilePages::operator=(FilePages&& other) noexcept {
  if (this == &other) return *this;
  release();
  data_ = std::exchange(other.data_, nullptr);
  capacity_ = std::exchange(other.capacity_, 0);
  mapped_ = std::exchange(other.mapped_, 0);
  size_ = std::exchange(other.size_, 0);
  end_ = std::exchange(other.end_, 0);
  released_ = std::exchange(other.released_, 0);
  file_ = std::move(other.file_);
  return *this;
}

void FilePages::release() noexcept {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
}

}  // namespace brivel::platform
