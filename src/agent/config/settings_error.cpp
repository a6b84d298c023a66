/*
 * Builds the exceptions for failed settings file operations. Each factory picks a kind and passes
 * the path and message to the private constructor, which composes the what() text once and keeps
 * the separate parts for code that wants to inspect them.
 */
#include "agent/config/settings_error.hpp"

#include <fmt/format.h>

namespace brivel::agent {
namespace {

std::string describeSettingsError(SettingsError::Kind kind, const std::filesystem::path& path,
                     const std::string& message) {
  switch (kind) {
    case SettingsError::Kind::read:
      return fmt::format("Could not read the settings file {}: {}", path.string(), message);
    case SettingsError::Kind::parse:
      return fmt::format("The settings file {} is not valid and was left unchanged: {}",
                         path.string(), message);
    case SettingsError::Kind::createDir:
      // The path here is the directory that could not be made, not the settings file.
      return fmt::format("Could not create the settings directory {}: {}", path.string(),
                         message);
    case SettingsError::Kind::serialize:
      return fmt::format("Could not encode the settings for {}: {}", path.string(), message);
    case SettingsError::Kind::write:
      return fmt::format("Could not write the settings file {}: {}", path.string(), message);
    case SettingsError::Kind::missingCwdScope:
      return "There is no project settings file to change: no project folder is open.";
  }
  // Reached only by a value outside the enumerators, since each case returns. With no default
  // label, a compiler can warn about a kind added without a text.
  return message;
}

}  // namespace

// The base class is initialised before the members, so the text is composed while `path` and
// `message` still hold their values; the moves come afterwards.
SettingsError::SettingsError(Kind kind, std::filesystem::path path, std::string message)
    : std::runtime_error(describeSettingsError(kind, path, message)),
      kind_(kind),
      path_(std::move(path)),
      message_(std::move(message)) {}

SettingsError SettingsError::read(std::filesystem::path path, std::string message) {
  return {Kind::read, std::move(path), std::move(message)};
}

SettingsError SettingsError::parse(std::filesystem::path path, std::string message) {
  return {Kind::parse, std::move(path), std::move(message)};
}

SettingsError SettingsError::createDir(std::filesystem::path path, std::string message) {
  return {Kind::createDir, std::move(path), std::move(message)};
}

SettingsError SettingsError::serialize(std::filesystem::path path, std::string message) {
  return {Kind::serialize, std::move(path), std::move(message)};
}

SettingsError SettingsError::write(std::filesystem::path path, std::string message) {
  return {Kind::write, std::move(path), std::move(message)};
}

// No file is concerned, so path and message stay empty and the text is a fixed sentence.
SettingsError SettingsError::missingCwdScope() { return {Kind::missingCwdScope, {}, {}}; }

}  // namespace brivel::agent
