#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Where the bytes of an image block come from: inline Base64 text or an address. Nothing is
/// validated. A plain value.
class AnthropicImageSource {
 public:
  struct Base64 {
    std::string mediaType;
    std::string data;
    bool operator==(const Base64&) const = default;
  };
  struct Url {
    std::string url;
    bool operator==(const Url&) const = default;
  };
  using Storage = std::variant<Base64, Url>;

  static AnthropicImageSource base64(std::string mediaType, std::string data) {
    return AnthropicImageSource(Base64{std::move(mediaType), std::move(data)});
  }
  static AnthropicImageSource url(std::string url) {
    return AnthropicImageSource(Url{std::move(url)});
  }

  /// An empty inline source; exists so that readers can fill a value in place.
  AnthropicImageSource() = default;
  explicit AnthropicImageSource(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  bool operator==(const AnthropicImageSource&) const = default;

 private:
  Storage storage_;
};

void to_json(Json& json, const AnthropicImageSource& source);
/// An unknown "type" is corrupt data at "type": "Unknown AnthropicImageSource type: " + tag.
void from_json(const Json& json, AnthropicImageSource& source);

}  // namespace brivel::agent
