#include "agent/resources/resource_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/file/file_contents.hpp"

namespace brivel::agent {
namespace {

std::optional<std::string> untrustedOwnerMessage(const struct stat& status) {
  if (status.st_uid == 0 || status.st_uid == ::geteuid()) return std::nullopt;
  return fmt::format("Ignored: owned by user id {}, not by the current user or root",
                     status.st_uid);
}

}  // namespace

bool isWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& ancestor) {
  const auto relative = path.lexically_relative(ancestor);
  return !relative.empty() && *relative.begin() != "..";
}

bool resourcePathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool isResourceDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

ResourceFileOutcome<std::vector<std::string>> listResourceDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::directory_iterator entries(path, error);
  if (error) return {std::nullopt, error.message()};
  std::vector<std::string> names;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  if (error) return {std::nullopt, error.message()};
  return {std::move(names), {}};
}

ResourceFileOutcome<std::string> readResourceFile(const std::string& path) {
  try {
    auto bytes = platform::readFileIfExists(path, kMaxResourceFileBytes);
    if (!bytes) {
      return {std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory).message()};
    }
    return {std::move(bytes), {}};
  } catch (const std::filesystem::filesystem_error& error) {
    return {std::nullopt, error.code().message()};
  }
}

std::optional<std::string> ignoredResourceFileMessage(const std::string& path,
                                                      const ResourceLinkScope& scope) {
  namespace fs = std::filesystem;
  const fs::path file(path);
  // The entries from below the anchor down to the file itself; the file counts alone when it
  // is the anchor or lies outside it.
  std::vector<fs::path> way;
  const auto relative = file.lexically_relative(scope.anchor);
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    way.push_back(file);
  } else {
    auto entry = scope.anchor;
    for (const auto& part : relative) way.push_back(entry /= part);
  }
  bool passesLink = false;
  for (const auto& entry : way) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0) return std::nullopt;  // the read reports it
    if (!S_ISLNK(status.st_mode)) continue;
    // Whoever owns a link chooses where it leads, whoever owns the file it reaches.
    if (auto message = untrustedOwnerMessage(status)) return message;
    passesLink = true;
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return std::nullopt;
  if (auto message = untrustedOwnerMessage(target)) return message;
  if (!passesLink) return std::nullopt;
  std::error_code error;
  const auto resolved = fs::canonical(file, error);
  if (error) return std::nullopt;
  for (const auto& root : scope.roots) {
    const auto canonicalRoot = fs::weakly_canonical(root, error);
    if (!error && isWithinDirectory(resolved, canonicalRoot)) return std::nullopt;
  }
  return std::string(
      "Ignored: a symbolic link to a file outside the workspace's repository and the global "
      "directory");
}

}  // namespace brivel::agent
