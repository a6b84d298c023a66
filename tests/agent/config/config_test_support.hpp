#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/fixtures_directory.hpp"

namespace brivel::agent::test {

/// A fresh directory under the test temporary directory, removed with everything in it when
/// the test ends. Stands in for a home directory or a workspace; the real home is never used.
class TempRoot {
 public:
  TempRoot() {
    auto pattern = (std::filesystem::path(::testing::TempDir()) / "brivel-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

inline std::string readConfigFixture(const std::string& name) {
  return readText(std::filesystem::path(fixturesDirectory()) / "agent/config" / name);
}

}  // namespace brivel::agent::test
