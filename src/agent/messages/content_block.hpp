#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One piece of the content of a user, tool-result, context, custom or mailbox message: text,
/// an image, audio, video or a file. A block whose "type" is not recognised is kept as the raw
/// object it was read from and written back as that object, so that stored conversations keep
/// content a newer writer put there. Nothing is validated or decoded. A plain value.
class ContentBlock {
 public:
  /// A piece of text.
  struct Text {
    std::string text;
    friend bool operator==(const Text& left, const Text& right);
  };
  /// An image; data, a URL, both or neither.
  struct Image {
    std::string mediaType;
    /// Base64 text of the content's bytes.
    std::optional<std::string> data;
    std::optional<std::string> url;
    friend bool operator==(const Image& left, const Image& right);
  };
  /// An audio clip, with an optional transcript of what is said in it.
  struct Audio {
    std::string mediaType;
    std::optional<std::string> data;
    std::optional<std::string> url;
    std::optional<std::string> transcript;
    friend bool operator==(const Audio& left, const Audio& right);
  };
  /// A video clip, with its optional length.
  struct Video {
    std::string mediaType;
    std::optional<std::string> data;
    std::optional<std::string> url;
    /// Carried as given; the block assigns it no unit.
    std::optional<double> duration;
    friend bool operator==(const Video& left, const Video& right);
  };
  /// A file, such as a document.
  struct File {
    std::string mediaType;
    /// A display name; no path rules apply.
    std::optional<std::string> filename;
    std::optional<std::string> data;
    std::optional<std::string> url;
    friend bool operator==(const File& left, const File& right);
  };
  /// A block of a type this system does not know. `data` is the whole object as read, "type"
  /// included, and is what gets written back.
  struct Unknown {
    std::string type;
    JSONValue data;
    friend bool operator==(const Unknown& left, const Unknown& right);
  };

  using Storage = std::variant<Text, Image, Audio, Video, File, Unknown>;

  static ContentBlock text(std::string text);
  static ContentBlock image(std::string mediaType, std::optional<std::string> data = std::nullopt,
                            std::optional<std::string> url = std::nullopt);
  static ContentBlock audio(std::string mediaType, std::optional<std::string> data = std::nullopt,
                            std::optional<std::string> url = std::nullopt,
                            std::optional<std::string> transcript = std::nullopt);
  static ContentBlock video(std::string mediaType, std::optional<std::string> data = std::nullopt,
                            std::optional<std::string> url = std::nullopt,
                            std::optional<double> duration = std::nullopt);
  static ContentBlock file(std::string mediaType,
                           std::optional<std::string> filename = std::nullopt,
                           std::optional<std::string> data = std::nullopt,
                           std::optional<std::string> url = std::nullopt);
  /// `data` should be an object whose "type" member is `type`; the writer makes it so.
  static ContentBlock unknown(std::string type, JSONValue data);

  /// An empty text block; exists so that readers can fill a value in place.
  ContentBlock() = default;
  explicit ContentBlock(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  /// The payload when the block is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  /// Same case and equal payload; texts by canonical equivalence, `duration` as a number,
  /// unknown blocks by their type and raw value (member order ignored).
  friend bool operator==(const ContentBlock& left, const ContentBlock& right) {
    return left.storage_ == right.storage_;
  }

 private:
  Storage storage_;
};

/// The text blocks of `blocks` joined without separator, in order; absent when there is none.
[[nodiscard]] std::optional<std::string> asPlainText(const std::vector<ContentBlock>& blocks);

void to_json(Json& json, const ContentBlock& block);
/// A recognised type with a missing or null required member fails; it never becomes unknown.
void from_json(const Json& json, ContentBlock& block);

}  // namespace brivel::agent
