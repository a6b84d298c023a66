#include "agent/env/user_scope_site.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr unsigned int kUser = 1234;

// A scope is asked for only where each part is in place: a yes where one is missing would
// cost a refused systemd-run per sandbox, and one on a legacy hierarchy or without the
// controllers would make a scope that keeps no bound.
TEST(UserScopeSite, OffersAScopeOnlyWithEveryPartInPlace) {
  std::string pattern = (fs::temp_directory_path() / "brivel-scope-site-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const auto manager = root / "cgroup/user.slice/user-1234.slice/user@1234.service";
  fs::create_directories(manager);
  fs::create_directories(root / "runtime/systemd");
  std::ofstream(root / "runtime/systemd/private");
  std::ofstream(root / "systemd-run") << "#!/bin/sh\n";
  fs::permissions(root / "systemd-run", fs::perms::owner_all);
  std::ofstream(root / "not-executable") << "#!/bin/sh\n";
  const UserScopeSite complete{(root / "systemd-run").string(), (root / "runtime").string(),
                               (root / "cgroup").string()};
  const struct {
    std::string name;
    std::string controllers;
    UserScopeSite site;
    bool isOffered;
  } cases[] = {
      {"every part", "cpu io memory pids", complete, true},
      {"no memory controller handed on", "cpu pids", complete, false},
      {"no pids controller handed on", "cpu memory", complete, false},
      {"no systemd-run", "memory pids", {"", complete.runtimeDirectory, complete.cgroupRoot},
       false},
      {"a systemd-run that cannot run", "memory pids",
       {(root / "not-executable").string(), complete.runtimeDirectory, complete.cgroupRoot},
       false},
      {"no runtime folder", "memory pids", {complete.systemdRun, "", complete.cgroupRoot}, false},
      {"no user manager listening", "memory pids",
       {complete.systemdRun, root.string(), complete.cgroupRoot}, false},
      // A legacy hierarchy has no user manager's cgroup at the root.
      {"another cgroup hierarchy", "memory pids",
       {complete.systemdRun, complete.runtimeDirectory, (root / "runtime").string()}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(manager / "cgroup.controllers") << c.controllers << "\n";
    EXPECT_EQ(c.site.offersScope(kUser), c.isOffered);
  }
  // Another user's manager is not this one's.
  EXPECT_FALSE(complete.offersScope(kUser + 1));
  fs::remove_all(root);
}

}  // namespace
}  // namespace brivel::agent
