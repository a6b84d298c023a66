#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// The first bytes of an open file in pages outside the allocator, so that reading a file of
/// many megabytes leaves nothing behind in the heap: from the heap, such a copy would leave it
/// grown around the blocks allocated meanwhile, and raise the allocator's threshold for
/// mapping, so that later large blocks land in the heap too. Made to be read once from the
/// start, holding only the pages around where it reads: the mapped ones are faulted in as they
/// are touched, the copied ones read as the reader reaches them, and both given back behind
/// it. Move-only; one owner, one thread at a time.
class FilePages {
 public:
  /// How many bytes readMore copies at least.
  static constexpr std::size_t kReadStep = 1024 * 1024;

  /// At most `size` bytes of `file` from its start, fewer when it ends sooner. The last
  /// `copiedTailBytes`, which a writer may still cut off, are copied by readMore; the rest are
  /// the page cache's own pages, mapped read-only, neither copied nor zeroed first. A file cut
  /// by more than that meanwhile stops the process when the mapped part past its new end is
  /// read, so a file that may be cut anywhere passes its whole size. Keeps `file` open for
  /// readMore. Throws std::system_error with the failing call's errno.
  [[nodiscard]] static FilePages read(FileDescriptor file, std::size_t size,
                                      std::size_t copiedTailBytes);
  /// read() for a reader that takes every byte at once: the file's pages are mapped in one
  /// call rather than a fault at a time as they are touched, which on a virtual machine costs
  /// several times as much for a file of megabytes.
  [[nodiscard]] static FilePages readWhole(FileDescriptor file, std::size_t size,
                                           std::size_t copiedTailBytes);

  ~FilePages();
  FilePages(FilePages&& other) noexcept;
  FilePages& operator=(FilePages&& other) noexcept;
  FilePages(const FilePages&) = delete;
  FilePages& operator=(const FilePages&) = delete;

  /// The bytes read so far: the mapped ones and what readMore has copied after them.
  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }

  /// Copies on: the bytes from `keepFrom` that were copied already again, and kReadStep bytes
  /// more, or as many as those kept when they are more, so a long line takes few reads. Kept
  /// and new bytes come from one read of the file, so where a writer cut the file and wrote it
  /// anew before the read they are all the new bytes. A read is not atomic against a cut and a
  /// write made while it runs, which can give a line of old bytes ending in new ones: a reader
  /// must take a line that does not decode as damaged, never trust it. The view shrinks when
  /// the file is now shorter than what it held. False when it read nothing: the file has
  /// no bytes from there on (its end, or where a writer cut it). Throws as read.
  bool readMore(std::size_t keepFrom);

  /// Gives back the pages wholly before `offset`, so that a reader going through a file of
  /// many megabytes once holds only the pages around where it reads, not every page it has
  /// read. The bytes before `offset` must not be read again.
  void releaseBefore(std::size_t offset) noexcept;

 private:
  [[nodiscard]] static FilePages map(FileDescriptor file, std::size_t size,
                                     std::size_t copiedTailBytes, int mapFlags);
  FilePages(char* data, std::size_t capacity, FileDescriptor file) noexcept
      : data_(data), capacity_(capacity), end_(capacity), file_(std::move(file)) {}
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  // Where the mapped pages end and the copied bytes begin.
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
  // How far readMore may read: the size asked for, or where the file was found to end.
  std::size_t end_ = 0;
  std::size_t released_ = 0;
  FileDescriptor file_;
};

}  // namespace brivel::platform
