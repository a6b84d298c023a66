#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brivel::agent::test {

inline bool hasGit() { return std::filesystem::exists("/usr/bin/git"); }

/// Makes `directory` (created if missing) the top of a fresh, empty git work tree.
inline void initRepository(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  const auto command = "cd '" + directory.string() + "' && /usr/bin/git init -q . 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace brivel::agent::test
