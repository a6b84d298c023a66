#pragma once

#include <cstddef>
#include <string_view>

namespace brivel::platform {

/// The first bytes of an open file in pages outside the allocator, so that reading a file of
/// many megabytes leaves nothing behind in the heap: from the heap, such a copy would leave it
/// grown around the blocks allocated meanwhile, and raise the allocator's threshold for
/// mapping, so that later large blocks land in the heap too. Move-only; one owner, one thread
/// at a time.
class FilePages {
 public:
  /// At most `size` bytes of the descriptor's file from its start, fewer when it ends sooner.
  /// The last `copiedTailBytes`, which a writer may still cut off, are copied; the rest are
  /// the page cache's own pages, mapped read-only, neither copied nor zeroed first. A file cut
  /// by more than that meanwhile stops the process when the mapped part past its new end is
  /// read, so a file that may be cut anywhere passes its whole size. Throws std::system_error
  /// with the failing call's errno.
  [[nodiscard]] static FilePages read(int descriptor, std::size_t size,
                                      std::size_t copiedTailBytes);

  ~FilePages();
  FilePages(FilePages&& other) noexcept;
  FilePages& operator=(FilePages&& other) noexcept;
  FilePages(const FilePages&) = delete;
  FilePages& operator=(const FilePages&) = delete;

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }

  /// Gives back the pages wholly before `offset`, so that a reader going through a file of
  /// many megabytes once holds only the pages around where it reads, not every page it has
  /// read. The bytes before `offset` must not be read again.
  void releaseBefore(std::size_t offset) noexcept;

 private:
  FilePages(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

}  // namespace brivel::platform
