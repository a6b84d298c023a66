#include "platform/file/file_contents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/uuid.hpp"

namespace brivel::platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwFileError(const char* step, const fs::path& path, int error) {
  throw fs::filesystem_error(step, path, std::error_code(error, std::generic_category()));
}

fs::path resolveLink(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  auto target = fs::canonical(path, error);
  return error ? path : target;
}

void syncDirectory(const fs::path& directory) {
  FileDescriptor handle(
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.isOpen() || ::fsync(handle.get()) != 0) throwFileError("fsync", directory, errno);
}

// Puts `from` in place of the regular file `to` in one step; false when this file system
// cannot, the old file is then untouched. A rename over an existing name makes ext4 start
// writing the new file's data at once (its guard against empty files after a power loss), and
// the next replacement of that name waits for the write: a millisecond or more each time on a
// busy disk. Swapping the two names has no such guard and no such wait; the old contents are
// left under `from` for the caller to remove.
bool exchangeFiles(const fs::path& from, const fs::path& to) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
#elif defined(RENAME_SWAP)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_SWAP) == 0;
#else
  return false;
#endif
}

class FileRefusalCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "file refusal"; }
  [[nodiscard]] std::string message(int /*condition*/) const override {
    return "Not a regular file";
  }
};

}  // namespace

std::error_code notARegularFileError() {
  static const FileRefusalCategory category;
  return {1, category};
}

std::optional<std::string> readFileIfExists(const fs::path& path, std::size_t maxBytes) {
  return readFileIfExistsAt(AT_FDCWD, path, path, maxBytes);
}

std::optional<std::string> readFileIfExistsAt(int directory, const fs::path& relative,
                                              const fs::path& path, std::size_t maxBytes) {
  // Opening a FIFO for reading waits for a writer unless it is opened without blocking; the
  // type is then known from the open file itself, so nothing can swap it in between.
  FileDescriptor file(::openat(directory, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.isOpen()) {
    if (errno == ENOENT) return std::nullopt;
    throwFileError("open", path, errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throwFileError("fstat", path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw fs::filesystem_error("open", path, notARegularFileError());
  }
  if (static_cast<uintmax_t>(status.st_size) > maxBytes) throwFileError("read", path, EFBIG);
  // O_NONBLOCK is left set: it changes nothing for a regular file, and a listing reads thousands
  // of small files, where two more system calls each are a third of the cost.
  try {
    return readAllOfRegularFile(file.get(), static_cast<std::size_t>(status.st_size), maxBytes);
  } catch (const std::system_error& error) {
    throwFileError("read", path, error.code().value());
  }
}

void replaceFileAtomically(const fs::path& target, std::string_view bytes,
                           const AtomicReplaceOptions& options) {
  const auto destination = resolveLink(target);
  const auto directory = destination.parent_path();
  // A hidden sibling on the same file system, so the rename replaces the target in one step.
  std::string temporaryName = ".";
  temporaryName += destination.filename().string();
  temporaryName += '.';
  temporaryName += newUuidV4();
  temporaryName += ".tmp";
  const auto temporary = directory / temporaryName;
  FileDescriptor file(::open(temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             options.exactMode.value_or(options.newFileMode)));
  if (!file.isOpen()) throwFileError("open", temporary, errno);
  bool isExchanged = false;
  try {
    struct stat existing {};
    const bool isReplacingAFile =
        ::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (options.exactMode) {
      if (::fchmod(file.get(), *options.exactMode) != 0) throwFileError("fchmod", temporary, errno);
    } else if (isReplacingAFile && ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
      throwFileError("fchmod", temporary, errno);
    }
    try {
      writeAll(file.get(), bytes);
    } catch (const std::system_error& error) {
      throwFileError("write", temporary, error.code().value());
    }
    if (options.isDurable && ::fsync(file.get()) != 0) throwFileError("fsync", temporary, errno);
    if (!file.close()) throwFileError("close", temporary, errno);
    // A durable replacement syncs anyway, so only the others gain by the swap.
    isExchanged = !options.isDurable && isReplacingAFile && exchangeFiles(temporary, destination);
    if (!isExchanged && ::rename(temporary.c_str(), destination.c_str()) != 0) {
      throwFileError("rename", destination, errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The new contents are in place; a removal that fails leaves only the old ones under the
  // hidden name, which no reader looks at.
  if (isExchanged) (void)::unlink(temporary.c_str());
  // After the rename the new contents are in place; a failing directory sync only means the
  // name may not yet be durable, which the caller asked to know.
  if (options.isDurable) syncDirectory(directory);
}

}  // namespace brivel::platform
