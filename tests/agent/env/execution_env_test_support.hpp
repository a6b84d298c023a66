#pragma once

#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/answer_bound.hpp"

namespace brivel::agent {

/// A fresh directory under the system's temporary directory, removed with its contents.
class TestDirectory {
 public:
  TestDirectory() {
    std::string pattern = std::filesystem::temp_directory_path() / "brivel-env-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TestDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Whether the process (or, for a negative id, the process group) is gone. Killed descendants
/// are reaped by the system's init, with no notification to wait on, so this polls; only a
/// process that survives its kill makes it fail.
inline bool waitUntilGone(int killTarget) {
  return test_support::eventually([&] { return ::kill(killTarget, 0) != 0 && errno == ESRCH; });
}

}  // namespace brivel::agent
