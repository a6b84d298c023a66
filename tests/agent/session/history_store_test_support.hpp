#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "agent/session/session_entry.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/iso8601.hpp"
#include "platform/uuid.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::history_testing {

/// A fresh directory under the system's temporary directory, removed with its contents when
/// the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(std::filesystem::temp_directory_path() / ("brivel-history-" + platform::newUuidV4())) {
    std::filesystem::create_directories(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << bytes;
}

inline std::string storeFixture(std::string_view name) {
  return readBytes(std::filesystem::path(fixturesDirectory()) / "agent" / "store" / name);
}

/// Lowers the largest file this process may write, which makes the kernel refuse writes past
/// it (EFBIG) as a full disk would, without root or a mount; lifted again on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Past the limit the kernel also raises SIGXFSZ, which would end the test process.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

inline int64_t dateMs(std::string_view text) { return *platform::parseIso8601(text); }

/// A small entry of any id and parent; its label text can carry a payload to make it bigger.
inline SessionEntry labelEntry(std::string id, std::optional<std::string> parentId,
                               int64_t timestamp = 1'741'064'769'000,
                               std::optional<std::string> label = std::nullopt) {
  return SessionEntry::label(LabelEntry{.id = std::move(id),
                                        .parentId = std::move(parentId),
                                        .timestamp = timestamp,
                                        .targetId = "t",
                                        .label = std::move(label)});
}

inline SessionMetadata historyMetadata() {
  SessionMetadata metadata;
  metadata.id = "9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d";
  metadata.cwd = "/Users/user/proj";
  metadata.createdAt = dateMs("2025-03-04T05:06:07Z");
  return metadata;
}

}  // namespace brivel::agent::history_testing
