/*
 * Checks how a PermissionDenial words its headline and which folder it offers for a grant, for a
 * path that is absent, a folder, a file, missing, directly under the root, or relative.
 */
#include "app_runtime/sessions/permission_denial.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/session/history_store_test_support.hpp"

namespace brivel::runtime {
namespace {

TEST(PermissionDenial, HeadlineAndGrantTarget) {
  agent::history_testing::ScratchDirectory scratch;
  const auto directory = scratch.path().string();
  // The temporary stream closes at the end of this statement, so the file exists before the cases
  // run.
  std::ofstream(scratch.path() / "file.txt") << "x";
  const struct {
    std::optional<std::string> path;
    std::string headline;
    // A folder is its own target, while a file or a missing entry gives the folder holding it; a
    // bare relative name gives none.
    std::optional<std::string> target;
    // The target's last component, except that "/" has none and is named "/".
    std::optional<std::string> name;
  } cases[] = {
      {std::nullopt, "Brivel couldn't access a file due to system permissions", std::nullopt,
       std::nullopt},
      {directory, "Brivel couldn't access " + directory, directory,
       scratch.path().filename().string()},
      {directory + "/file.txt", "Brivel couldn't access " + directory + "/file.txt", directory,
       scratch.path().filename().string()},
      {directory + "/missing/", "Brivel couldn't access " + directory + "/missing/", directory,
       scratch.path().filename().string()},
      {"/file", "Brivel couldn't access /file", "/", "/"},
      {"notes.txt", "Brivel couldn't access notes.txt", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("(none)"));
    const PermissionDenial denial{c.path};
    EXPECT_EQ(denial.headline(), c.headline);
    EXPECT_EQ(denial.grantTarget(), c.target);
    EXPECT_EQ(denial.grantTargetName(), c.name);
  }
}

}  // namespace
}  // namespace brivel::runtime
