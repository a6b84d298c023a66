// The catalogue's files: the cache, the seed and the default model in "settings.json".
#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <iomanip>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/config/paths.hpp"
#include "agent/config/settings_file.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/models/models_cache_quick_decoder.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/private_directory.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

// The cache and the settings document are the user's own, like every file the app keeps.
constexpr mode_t kPrivateFileMode = 0600;

// Both files are written with their keys sorted, as a person editing them expects.
std::string sortedPrettyJson(const Json& document) {
  return nlohmann::json::parse(document.dump()).dump(2) + "\n";
}

// Keeps what a writer puts into it up to a number of bytes and refuses the rest, so a text
// over the bound is never held whole. The writer fills a chunk of its own, so most bytes cost
// no call.
class BoundedTextBuffer final : public std::streambuf {
 public:
  explicit BoundedTextBuffer(std::size_t maxBytes)
      : maxBytes_(maxBytes), chunk_(kChunkBytes, '\0') {
    setp(chunk_.data(), chunk_.data() + chunk_.size());
  }

  [[nodiscard]] bool isOver() const { return isOver_; }
  /// What was written, once the stream has been flushed.
  [[nodiscard]] std::string take() { return std::move(text_); }

 protected:
  int_type overflow(int_type character) override {
    if (!keepChunk()) return traits_type::eof();
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(character);
      pbump(1);
    }
    return traits_type::not_eof(character);
  }
  int sync() override { return keepChunk() ? 0 : -1; }

 private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  // Moves the chunk's bytes to the text while they fit, and empties the chunk.
  bool keepChunk() {
    const auto count = static_cast<std::size_t>(pptr() - pbase());
    isOver_ = isOver_ || count > maxBytes_ - text_.size();
    if (!isOver_) text_.append(pbase(), count);
    setp(chunk_.data(), chunk_.data() + chunk_.size());
    return !isOver_;
  }

  std::size_t maxBytes_;
  std::string chunk_;
  std::string text_;
  bool isOver_ = false;
};

// `document` with its keys sorted and a final newline, indented (`indent` spaces a level) or,
// with no indent, without white space; none when it would pass `maxBytes`.
std::optional<std::string> sortedJsonWithin(const nlohmann::json& document,
                                            std::optional<int> indent, std::size_t maxBytes) {
  BoundedTextBuffer buffer(maxBytes);
  std::ostream stream(&buffer);
  if (indent) stream << std::setw(*indent);
  stream << document << '\n';
  stream.flush();
  if (buffer.isOver()) return std::nullopt;
  return buffer.take();
}

// What the reader takes, the writer writes: the cache indented where that fits the bound, as
// a person reading it expects; else without white space, which a hosted list near its own
// bound, filed under several routes, can need.
std::string cacheText(const Json& document, std::size_t maxBytes) {
  const nlohmann::json sorted(document);
  for (const auto indent : {std::optional<int>(2), std::optional<int>()}) {
    if (auto text = sortedJsonWithin(sorted, indent, maxBytes)) return std::move(*text);
  }
  throw std::length_error(
      fmt::format("the model list takes more than the {} bytes the cache may hold", maxBytes));
}

}  // namespace

std::filesystem::path ModelCatalog::cacheURL() const {
  return agent::Paths::modelsCacheFile(settings_.globalDir);
}

std::filesystem::path ModelCatalog::settingsURL() const {
  return agent::Paths::globalSettingsFile(settings_.globalDir);
}

std::optional<ModelsCacheFile> ModelCatalog::bundledSeed() const {
  try {
    return platform::decode<ModelsCacheFile>(platform::parseJson(settings_.seed));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ModelsCacheFile ModelCatalog::readCache(const std::filesystem::path& path) {
  try {
    if (const auto text = platform::readFileIfExists(path, settings_.maxCacheBytes)) {
      // A file the quick decoder does not take is decoded again the strict way, for its
      // value or for the text of its fault.
      auto quick = ModelsCacheQuickDecoder::decode(*text);
      auto file = quick ? std::move(*quick)
                        : platform::decode<ModelsCacheFile>(platform::parseJson(*text));
      if (!file.sources.empty()) {
        lastError_.set(std::nullopt);
        return file;
      }
    }
  } catch (const std::exception& error) {
    lastError_.set(std::string("Model catalog cache read failed: ") + error.what());
  }
  return bundledSeed().value_or(ModelsCacheFile{});
}

bool ModelCatalog::writeCache(const std::map<std::string, std::vector<ModelsCacheEntry>>& sections) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  ModelsCacheFile file;
  for (const auto& [name, models] : sections) {
    file.sources.emplace(name, ModelsCacheSource{std::to_string(now), models});
  }
  try {
    const auto path = cacheURL();
    (void)platform::createMissingPrivateDirectory(path.parent_path());
    platform::AtomicReplaceOptions options;
    options.newFileMode = kPrivateFileMode;
    platform::replaceFileAtomically(
        path, cacheText(platform::encode(file), settings_.maxCacheBytes), options);
  } catch (const std::exception& error) {
    lastError_.set(std::string("Model catalog cache write failed: ") + error.what());
    return false;
  }
  lastError_.set(std::nullopt);
  return true;
}

ModelSelection ModelCatalog::readDefaultSelection() const {
  const ModelSelection none{"", "brivel"};
  try {
    const auto text = platform::readFileIfExists(settingsURL(), agent::kMaxSettingsFileBytes);
    if (!text) return none;
    const auto json = platform::parseJson(*text);
    const auto* value = json.is_object() ? platform::findMember(json, "default_model") : nullptr;
    if (value == nullptr || !value->is_string()) return none;
    const auto stored = value->get<std::string>();
    const auto colon = stored.rfind(':');
    if (colon == std::string::npos) return none;
    return {stored.substr(0, colon), stored.substr(colon + 1)};
  } catch (const std::exception&) {
    return none;
  }
}

void ModelCatalog::persistDefault(const ModelSelection& selection) {
  defaultModel_.set(selection);
  // The file is the engine's settings document too: only "default_model" is ours to change,
  // and a file that does not parse may hold the user's settings, so it is never replaced.
  try {
    const auto path = settingsURL();
    auto document = Json::object();
    if (const auto text = platform::readFileIfExists(path, agent::kMaxSettingsFileBytes)) {
      document = platform::parseJson(*text);
      platform::requireObject(document, "a settings object");
    }
    document["default_model"] = selection.id + ":" + selection.route;
    (void)platform::createMissingPrivateDirectory(path.parent_path());
    platform::replaceFileAtomically(path, sortedPrettyJson(document),
                                    {.exactMode = kPrivateFileMode});
  } catch (const std::exception& error) {
    lastError_.set(std::string("Model settings write failed: ") + error.what());
  }
}

}  // namespace brivel::runtime
