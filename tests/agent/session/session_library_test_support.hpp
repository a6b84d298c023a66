/*
 * Gives the session library tests their shared ground: a scratch directory that cleans up after
 * itself, whole-file reading and writing, access to the stored fixtures, and short builders for
 * entries and options. The fixture text is read through the same binary read as other files, so
 * comparisons see the exact bytes.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/custom_entry.hpp"
#include "agent/session/session_create_options.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_library_error.hpp"
#include "platform/uuid.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it
/// when the object goes.
class TemporaryDirectory {
 public:
  // A new UUID in the name keeps tests that run at the same time out of each other's directories.
  // A failure to create the directory throws, so no test goes on without it.
  TemporaryDirectory()
      : path_(std::filesystem::temp_directory_path() / ("brivel-library-" + platform::newUuidV4())) {
    std::filesystem::create_directories(path_);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code error;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program; a directory that cannot be removed is left behind.
    std::filesystem::remove_all(path_, error);
  }

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a missing fixture shows up as a failed comparison.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Missing parent directories are created first, and an existing file is replaced, not appended to.
inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream << bytes;
}

inline std::string libraryFixture(std::string_view name) {
  return readFile(std::filesystem::path(fixturesDirectory()) / "agent" / "library" / name);
}

inline std::filesystem::path libraryFixturePath(std::string_view name) {
  return std::filesystem::path(fixturesDirectory()) / "agent" / "library" / name;
}

/// A custom entry on a whole second, so that it reads back from disk unchanged.
inline SessionEntry customEntry(std::string id, std::optional<std::string> parentId) {
  CustomEntry entry;
  entry.id = std::move(id);
  entry.parentId = std::move(parentId);
  // This is 2025-03-14T09:15:02Z in milliseconds; the last three digits must stay zero for the
  // entry to read back equal.
  entry.timestamp = 1'741'943'702'000;
  entry.customType = "note";
  return SessionEntry::custom(std::move(entry));
}

inline SessionCreateOptions inWorkspace(
    std::string cwd, std::optional<std::string> parentSessionPath = std::nullopt) {
  SessionCreateOptions options;
  options.cwd = std::move(cwd);
  options.parentSessionPath = std::move(parentSessionPath);
  return options;
}

// Fails both when nothing is thrown and when the kind differs. An exception of another type is not
// caught here and passes on to the caller.
inline void expectLibraryError(const std::function<void()>& operation,
                               SessionLibraryError::Kind kind) {
  try {
    operation();
    ADD_FAILURE() << "expected a SessionLibraryError";
  } catch (const SessionLibraryError& error) {
    EXPECT_EQ(error.kind(), kind);
  }
}

// Keeps the order of the entries, so a test can compare order and membership in one step.
inline std::vector<std::string> idsOf(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

}  // namespace brivel::agent::testing
