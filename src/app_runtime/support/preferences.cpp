#include "app_runtime/support/preferences.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "agent/config/paths.hpp"
#include "app_runtime/support/preferences_error.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/private_directory.hpp"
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

using TextValues = std::map<std::string, std::string, std::less<>>;

std::optional<std::string> valueIn(const TextValues& values, std::string_view key) {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

TextValues textValuesOf(const Json& document) {
  TextValues values;
  for (const auto& [key, value] : document.items()) {
    if (value.is_string()) values.emplace(key, value.get<std::string>());
  }
  return values;
}

void writePreferencesDocument(const fs::path& file, const Json& document) {
  try {
    // The folder names the account's server: any folder made here is the user's alone, while
    // an existing parent such as ~/.config keeps the mode the user gave it.
    (void)platform::createMissingPrivateDirectory(file.parent_path());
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
  // Stamped before reading: a change made while reading shows as a new stamp next time.
  const auto stamp = platform::FileStamp::of(file_.string());
  {
    std::scoped_lock lock(cacheMutex_);
    if (isCurrent(stamp)) return valueIn(snapshot_->values, key);
  }
  Snapshot snapshot{{}, stamp, false};
  try {
    snapshot.values = textValuesOf(readPreferencesDocument(file_));
  } catch (const PreferencesError&) {
    // A damaged document reads as holding nothing, like an absent key.
  }
  auto value = valueIn(snapshot.values, key);
  keep(std::move(snapshot));
  return value;
}

bool Preferences::isCurrent(const platform::FileStamp& stamp) const {
  if (!snapshot_ || snapshot_->stamp != stamp) return false;
  // File times tick coarsely: another writer in the same tick as our read could leave the
  // stamp as it was, so a file changed moments ago is read again. Our own atomic write made
  // a new file, which no other writer has touched while its stamp holds.
  return snapshot_->isOwnWrite || !stamp.isRecentlyModified();
}

void Preferences::keep(Snapshot snapshot) const {
  std::scoped_lock lock(cacheMutex_);
  snapshot_ = std::move(snapshot);
}

void Preferences::setString(std::string_view key, std::string_view value) {
  std::scoped_lock lock(writeMutex_);
  auto document = readPreferencesDocument(file_);
  document[std::string(key)] = std::string(value);
  writePreferencesDocument(file_, document);
  keep(Snapshot{textValuesOf(document), platform::FileStamp::of(file_.string()), true});
}

void Preferences::remove(std::string_view key) {
  std::scoped_lock lock(writeMutex_);
  auto document = readPreferencesDocument(file_);
  if (document.erase(std::string(key)) == 0) return;
  writePreferencesDocument(file_, document);
  keep(Snapshot{textValuesOf(document), platform::FileStamp::of(file_.string()), true});
}

}  // namespace brivel::runtime
