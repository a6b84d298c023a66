#include "agent/config/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/config/settings_error.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr int kJsonIndent = 2;
constexpr mode_t kNewFileMode = 0644;
constexpr std::size_t kReadChunkSize = 65'536;

std::string describeErrno(int error) {
  return std::error_code(error, std::generic_category()).message();
}

/// Closes a POSIX descriptor when it goes out of scope.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int descriptor) : descriptor_(descriptor) {}
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  ~ScopedDescriptor() { close(); }

  [[nodiscard]] int get() const noexcept { return descriptor_; }
  /// Closes now and reports the close's own failure, which for a written file may be the
  /// first sign that the data did not reach the disk.
  int close() noexcept {
    if (descriptor_ < 0) return 0;
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

// nullopt when the file does not exist; any other failure is a read error.
std::optional<std::string> readContent(const fs::path& path) {
  ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SettingsError::read(path, describeErrno(errno));
  }
  std::string content;
  char buffer[kReadChunkSize];
  while (true) {
    const auto count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw SettingsError::read(path, describeErrno(errno));
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

Json parseContent(const fs::path& path, std::string_view content) {
  try {
    auto json = platform::parseJson(content);
    // Decoding validates the whole document even where only the raw object is wanted: a
    // file this reader would reject must never be silently rewritten.
    (void)platform::decode<Settings>(json);
    return json;
  } catch (const platform::JsonDecodingError& error) {
    throw SettingsError::parse(path, error.what());
  }
}

// Replaces in `existing` the keys a record owns by those of `encoded`: a key the record
// owns but leaves unset is removed, any other key is kept as it was.
template <std::size_t N>
void replaceOwnedKeys(Json& existing, const Json& encoded,
                      const std::array<std::string_view, N>& ownedKeys) {
  for (const auto key : ownedKeys) {
    const std::string name(key);
    if (!encoded.contains(name)) {
      existing.erase(name);
    } else {
      existing[name] = encoded.at(name);
    }
  }
}

// The nested record's object as it was in the file, with only the record's own keys
// replaced; `original` is the file's document before the top-level pass.
template <class Record>
void replaceNestedRecord(Json& merged, const Json& original, const Json& encoded,
                         std::string_view key) {
  const std::string name(key);
  if (!encoded.contains(name)) return;  // The top-level pass removed it already.
  auto nested = original.contains(name) && original.at(name).is_object() ? original.at(name)
                                                                          : Json::object();
  replaceOwnedKeys(nested, encoded.at(name), Record::ownedKeys);
  merged[name] = std::move(nested);
}

std::string encodeDocument(const fs::path& path, const Json& existing, const Settings& settings) {
  try {
    const Json encoded = platform::encode(settings);
    Json merged = existing;
    replaceOwnedKeys(merged, encoded, Settings::ownedKeys);
    replaceNestedRecord<CompactionSettings>(merged, existing, encoded, "compaction");
    replaceNestedRecord<RetrySettings>(merged, existing, encoded, "retry");
    replaceNestedRecord<UiSettings>(merged, existing, encoded, "ui");
    // The plain json type keeps object members in a std::map: sorted keys at every depth.
    const nlohmann::json sorted = nlohmann::json::parse(merged.dump());
    return sorted.dump(kJsonIndent) + "\n";
  } catch (const platform::JsonEncodingError& error) {
    throw SettingsError::serialize(path, error.what());
  } catch (const nlohmann::json::exception& error) {
    throw SettingsError::serialize(path, error.what());
  }
}

// A file that is a link (a settings file kept in a dotfiles repository) is updated where
// it points, so that the link survives the rename.
fs::path resolveLink(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  auto target = fs::canonical(path, error);
  return error ? path : target;
}

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Temporary file in the same directory, flushed to disk, then renamed over the target: a
// crash at any point leaves either the old file or the new one whole.
void replaceAtomically(const fs::path& reportedPath, const fs::path& target,
                       std::string_view bytes) {
  struct stat existing {};
  const mode_t mode =
      ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode;
  auto pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  ScopedDescriptor file(::mkstemp(pattern.data()));
  if (file.get() < 0) throw SettingsError::write(reportedPath, describeErrno(errno));
  const fs::path temporary = pattern;
  try {
    writeAll(file.get(), bytes);
    if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0 || file.close() != 0) {
      throw std::system_error(errno, std::generic_category());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (const std::system_error& error) {
    file.close();
    ::unlink(temporary.c_str());
    throw SettingsError::write(reportedPath, describeErrno(error.code().value()));
  }
  // The rename is durable only once the directory entry is; failing here loses nothing
  // that a reader could see, so it is not reported.
  ScopedDescriptor directory(
      ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) (void)::fsync(directory.get());
}

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

Settings SettingsFile::read() const {
  const auto content = readContent(path_);
  if (!content) return Settings{};
  return platform::decode<Settings>(parseContent(path_, *content));
}

void SettingsFile::write(const Settings& settings) const {
  const auto directory = path_.parent_path();
  if (!directory.empty()) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw SettingsError::createDir(directory, error.message());
  }
  const auto target = resolveLink(path_);
  const auto content = readContent(target);
  const Json existing = content ? parseContent(path_, *content) : Json::object();
  replaceAtomically(path_, target, encodeDocument(path_, existing, settings));
}

}  // namespace brivel::agent
