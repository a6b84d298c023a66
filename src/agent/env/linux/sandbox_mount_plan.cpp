#include "agent/env/linux/sandbox_mount_plan.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace brivel::agent {
namespace {

struct Mount {
  std::string path;
  std::array<std::string_view, 2> operation;  // the option and its source, if it takes one
};

}  // namespace

std::vector<std::string> SandboxMountPlan::arguments() const {
  std::vector<Mount> mounts;
  const auto add = [&mounts](const std::vector<std::string>& paths, std::string_view option,
                             std::string_view source) {
    for (const auto& path : paths) mounts.push_back({path, {option, source}});
  };
  add(maskedFolders, "--tmpfs", {});
  add(maskedFiles, "--ro-bind", "/dev/null");
  add(writableFolders, "--bind", {});
  add(pinnedFolders, "--bind", {});
  // A view or a closed folder that is also the workspace or an entry of a closed folder lands
  // after that bind, on top of it.
  add(writableEntries, "--bind-try", {});
  add(viewFolders, "--tmpfs", {});
  add(closedFolders, "--ro-bind", {});
  add(viewedEntries, "--ro-bind-try", {});
  add(readOnlyEntries, "--ro-bind", {});
  for (const auto& link : links) mounts.push_back({link.path, {"--symlink", link.target}});
  // A path sorts before every path beneath it; a tie keeps the order above.
  std::stable_sort(mounts.begin(), mounts.end(),
                   [](const Mount& left, const Mount& right) { return left.path < right.path; });
  std::vector<std::string> arguments;
  for (const auto& mount : mounts) {
    const auto [option, source] = mount.operation;
    arguments.emplace_back(option);
    if (option != "--tmpfs") arguments.emplace_back(source.empty() ? mount.path : source);
    arguments.push_back(mount.path);
  }
  // Last, so that the mount points inside the masks and the views have been made.
  for (const auto* folders : {&maskedFolders, &viewFolders}) {
    for (const auto& path : *folders) arguments.insert(arguments.end(), {"--remount-ro", path});
  }
  return arguments;
}

}  // namespace brivel::agent
