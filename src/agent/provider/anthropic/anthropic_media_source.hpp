#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Where the bytes of an image or a document block come from: inline Base64 text or an
/// address. Nothing is validated. `Kind` tells images from documents at compile time and
/// names the type in decoding errors. A plain value.
template <class Kind>
class AnthropicMediaSource {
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

  static AnthropicMediaSource base64(std::string mediaType, std::string data) {
    return AnthropicMediaSource(Base64{std::move(mediaType), std::move(data)});
  }
  static AnthropicMediaSource url(std::string url) {
    return AnthropicMediaSource(Url{std::move(url)});
  }

  /// An empty inline source; exists so that readers can fill a value in place.
  AnthropicMediaSource() = default;
  explicit AnthropicMediaSource(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  bool operator==(const AnthropicMediaSource&) const = default;

 private:
  Storage storage_;
};

/// The source kind of image blocks.
struct AnthropicImageKind {
  static constexpr std::string_view typeName = "AnthropicImageSource";
};
/// The source kind of document blocks.
struct AnthropicDocumentKind {
  static constexpr std::string_view typeName = "AnthropicDocumentSource";
};

using AnthropicImageSource = AnthropicMediaSource<AnthropicImageKind>;
using AnthropicDocumentSource = AnthropicMediaSource<AnthropicDocumentKind>;

template <class Kind>
void to_json(Json& json, const AnthropicMediaSource<Kind>& source);
/// An unknown "type" is corrupt data at "type": "Unknown " + the kind's type name + " type: "
/// + tag.
template <class Kind>
void from_json(const Json& json, AnthropicMediaSource<Kind>& source);

extern template void to_json(Json&, const AnthropicImageSource&);
extern template void from_json(const Json&, AnthropicImageSource&);
extern template void to_json(Json&, const AnthropicDocumentSource&);
extern template void from_json(const Json&, AnthropicDocumentSource&);

}  // namespace brivel::agent
