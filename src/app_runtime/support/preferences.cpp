#include "app_runtime/support/preferences.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "agent/config/paths.hpp"
#include "app_runtime/support/preferences_error.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPreferencesFolder = "brivel";
constexpr std::string_view kPreferencesFilename = "preferences.json";
// Preferences are a few small values.
constexpr std::size_t kMaxPreferencesFileBytes = std::size_t{4} << 20;

// The stored document, an empty one when there is no file. A file that does not hold a JSON
// object throws: writing over it would lose whatever it held.
Json readPreferencesDocument(const fs::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = platform::readFileIfExists(file, kMaxPreferencesFileBytes);
  } catch (const fs::filesystem_error& error) {
    throw PreferencesError(
        fmt::format("cannot read preferences {}: {}", file.string(), error.what()));
  }
  if (!bytes) return Json::object();
  // Too deeply nested counts as no object: null fails the check below.
  auto document =
      platform::isWithinJsonDepthLimit(*bytes) ? Json::parse(*bytes, nullptr, false) : Json();
  if (!document.is_object()) {
    throw PreferencesError(fmt::format("preferences {} do not hold a JSON object", file.string()));
  }
  return document;
}

void writePreferencesDocument(const fs::path& file, const Json& document) {
  try {
    fs::create_directories(file.parent_path());
    platform::replaceFileAtomically(file, document.dump(2) + "\n", {.newFileMode = 0600});
  } catch (const fs::filesystem_error& error) {
    throw PreferencesError(
        fmt::format("cannot write preferences {}: {}", file.string(), error.what()));
  }
}

}  // namespace

Preferences::Preferences(fs::path file) : file_(std::move(file)) {}

fs::path Preferences::defaultFile() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  fs::path root;
  if (configHome != nullptr && fs::path(configHome).is_absolute()) {
    root = configHome;
  } else {
    root = agent::Paths::homeDir() / ".config";
  }
  return root / kPreferencesFolder / kPreferencesFilename;
}

std::optional<std::string> Preferences::string(std::string_view key) const {
  Json document;
  try {
    document = readPreferencesDocument(file_);
  } catch (const PreferencesError&) {
    // A damaged document reads as holding nothing, like an absent key.
    return std::nullopt;
  }
  const auto found = document.find(std::string(key));
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void Preferences::setString(std::string_view key, std::string_view value) {
  std::scoped_lock lock(writeMutex_);
  auto document = readPreferencesDocument(file_);
  document[std::string(key)] = std::string(value);
  writePreferencesDocument(file_, document);
}

void Preferences::remove(std::string_view key) {
  std::scoped_lock lock(writeMutex_);
  auto document = readPreferencesDocument(file_);
  if (document.erase(std::string(key)) == 0) return;
  writePreferencesDocument(file_, document);
}

}  // namespace brivel::runtime
