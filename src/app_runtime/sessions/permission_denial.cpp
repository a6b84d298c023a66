/*
 * Turns a refused path into the sentence and the folder for an access request. The folder's name
 * is derived from the grant target, so asking for it checks the file system again, and the answer
 * may differ between calls.
 */
#include "app_runtime/sessions/permission_denial.hpp"

#include <filesystem>
#include <system_error>

namespace brivel::runtime {
namespace {

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  return (std::filesystem::current_path() / path).string();
}

}  // namespace

std::string PermissionDenial::headline() const {
  if (!path) return "Brivel couldn't access a file due to system permissions";
  return "Brivel couldn't access " + *path;
}

std::optional<std::string> PermissionDenial::grantTarget() const {
  if (!path) return std::nullopt;
  std::error_code error;
  // With an error_code a failed check does not throw; it counts as no directory, and the parent is
  // used.
  if (std::filesystem::is_directory(*path, error)) return absolute(*path);
  const auto trimmed = withoutTrailingSeparators(*path);
  const auto separator = trimmed.rfind('/');
  if (separator == std::string::npos) return std::nullopt;
  // For "/notes" the separator is at 0, where the substring below would be empty.
  if (separator == 0) return std::string("/");
  return absolute(trimmed.substr(0, separator));
}

std::optional<std::string> PermissionDenial::grantTargetName() const {
  const auto target = grantTarget();
  if (!target) return std::nullopt;
  const auto trimmed = withoutTrailingSeparators(*target);
  if (trimmed == "/") return trimmed;
  return trimmed.substr(trimmed.rfind('/') + 1);
}

}  // namespace brivel::runtime
