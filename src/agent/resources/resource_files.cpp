#include "agent/resources/resource_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/file/file_contents.hpp"

namespace brivel::agent {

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
    auto bytes = platform::readFileIfExists(path);
    if (!bytes)
      return {std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory).message()};
    return {std::move(bytes), {}};
  } catch (const std::filesystem::filesystem_error& error) {
    return {std::nullopt, error.code().message()};
  }
}

std::optional<std::string> untrustedOwnerMessage(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  if (status.st_uid == 0 || status.st_uid == ::geteuid()) return std::nullopt;
  return fmt::format("Ignored: owned by user id {}, not by the current user or root",
                     status.st_uid);
}

}  // namespace brivel::agent
