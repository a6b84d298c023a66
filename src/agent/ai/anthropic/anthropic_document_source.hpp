#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Where the bytes of a document block come from: inline Base64 text or an address. Nothing is
/// validated. A plain value.
class AnthropicDocumentSource {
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

  static AnthropicDocumentSource base64(std::string mediaType, std::string data) {
    return AnthropicDocumentSource(Base64{std::move(mediaType), std::move(data)});
  }
  static AnthropicDocumentSource url(std::string url) {
    return AnthropicDocumentSource(Url{std::move(url)});
  }

  /// An empty inline source; exists so that readers can fill a value in place.
  AnthropicDocumentSource() = default;
  explicit AnthropicDocumentSource(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  bool operator==(const AnthropicDocumentSource&) const = default;

 private:
  Storage storage_;
};

void to_json(Json& json, const AnthropicDocumentSource& source);
/// An unknown "type" is corrupt data at "type": "Unknown AnthropicDocumentSource type: " + tag.
void from_json(const Json& json, AnthropicDocumentSource& source);

}  // namespace brivel::agent
