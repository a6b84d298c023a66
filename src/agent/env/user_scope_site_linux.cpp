#include "agent/env/user_scope_site.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "agent/env/linux/executable_on_path.hpp"

namespace brivel::agent {

UserScopeSite UserScopeSite::ofThisProcess() {
  UserScopeSite site;
  site.systemdRun = executableOnPath("systemd-run").value_or("");
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    site.runtimeDirectory = runtime;
  }
  return site;
}

bool UserScopeSite::offersScope(unsigned int uid) const {
  if (systemdRun.empty() || runtimeDirectory.empty() || cgroupRoot.empty()) return false;
  if (::access(systemdRun.c_str(), X_OK) != 0) return false;
  if (::access((runtimeDirectory + "/systemd/private").c_str(), F_OK) != 0) return false;
  // Only a unified hierarchy has this file at the user manager's cgroup beneath the root (a
  // legacy or hybrid one keeps it elsewhere or not at all); it names the controllers the
  // manager may hand on to the scopes it makes.
  const auto user = std::to_string(uid);
  std::ifstream controllers(cgroupRoot + "/user.slice/user-" + user + ".slice/user@" + user +
                            ".service/cgroup.controllers");
  std::set<std::string> names;
  for (std::string name; controllers >> name;) names.insert(name);
  return names.contains("memory") && names.contains("pids");
}

}  // namespace brivel::agent
