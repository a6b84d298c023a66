#include "agent/config/settings_file.hpp"

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "agent/config/settings_error.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/private_directory.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr int kJsonIndent = 2;
// The settings may name accounts and tools; other users have no reason to read them.
constexpr mode_t kSettingsFileMode = 0600;

std::string describeErrno(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// nullopt when the file does not exist; any other failure is a read error.
std::optional<std::string> readContent(const fs::path& path) {
  try {
    return platform::readFileIfExists(path, kMaxSettingsFileBytes);
  } catch (const fs::filesystem_error& error) {
    throw SettingsError::read(path, error.code().message());
  }
}

Json parseContent(const fs::path& path, std::string_view content) {
  try {
    auto json = platform::parseJson(content);
    // Decoding validates the whole document even where only the raw object is wanted: a
    // file this reader would reject must never be silently rewritten.
    (void)platform::decode<Settings>(json);
    return json;
  } catch (const platform::JsonDecodingError& error) {
    throw SettingsError::parse(path, error.what());
  }
}

// Replaces in `existing` the keys a record owns by those of `encoded`: a key the record
// owns but leaves unset is removed, any other key is kept as it was.
template <std::size_t N>
void replaceOwnedKeys(Json& existing, const Json& encoded,
                      const std::array<std::string_view, N>& ownedKeys) {
  for (const auto key : ownedKeys) {
    const std::string name(key);
    if (!encoded.contains(name)) {
      existing.erase(name);
    } else {
      existing[name] = encoded.at(name);
    }
  }
}

// The nested record's object as it was in the file, with only the record's own keys
// replaced; `original` is the file's document before the top-level pass.
template <class Record>
void replaceNestedRecord(Json& merged, const Json& original, const Json& encoded,
                         std::string_view key) {
  const std::string name(key);
  if (!encoded.contains(name)) return;  // The top-level pass removed it already.
  auto nested =
      original.contains(name) && original.at(name).is_object() ? original.at(name) : Json::object();
  replaceOwnedKeys(nested, encoded.at(name), Record::ownedKeys);
  merged[name] = std::move(nested);
}

std::string encodeDocument(const fs::path& path, const Json& existing, const Settings& settings) {
  try {
    const Json encoded = platform::encode(settings);
    Json merged = existing;
    replaceOwnedKeys(merged, encoded, Settings::ownedKeys);
    replaceNestedRecord<CompactionSettings>(merged, existing, encoded, "compaction");
    replaceNestedRecord<RetrySettings>(merged, existing, encoded, "retry");
    replaceNestedRecord<UiSettings>(merged, existing, encoded, "ui");
    replaceNestedRecord<CLILoginSettings>(merged, existing, encoded, "cli_logins");
    // The plain json type keeps object members in a std::map: sorted keys at every depth.
    const nlohmann::json sorted = nlohmann::json::parse(merged.dump());
    return sorted.dump(kJsonIndent) + "\n";
  } catch (const platform::JsonEncodingError& error) {
    throw SettingsError::serialize(path, error.what());
  } catch (const nlohmann::json::exception& error) {
    throw SettingsError::serialize(path, error.what());
  }
}

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

Settings SettingsFile::read() const {
  const auto content = readContent(path_);
  if (!content) return Settings{};
  return platform::decode<Settings>(parseContent(path_, *content));
}

void SettingsFile::write(const Settings& settings) const {
  const auto directory = path_.parent_path();
  if (!directory.empty()) {
    try {
      (void)platform::createMissingPrivateDirectory(directory);
    } catch (const fs::filesystem_error& error) {
      throw SettingsError::createDir(directory, error.code().message());
    }
  }
  // Read through a link as the replacement writes through it: a settings file kept in a
  // dotfiles repository is updated where it points.
  const auto content = readContent(path_);
  const Json existing = content ? parseContent(path_, *content) : Json::object();
  const auto document = encodeDocument(path_, existing, settings);
  try {
    platform::replaceFileAtomically(path_, document, {.exactMode = kSettingsFileMode});
  } catch (const fs::filesystem_error& error) {
    throw SettingsError::write(path_, describeErrno(error.code().value()));
  }
}

}  // namespace brivel::agent
