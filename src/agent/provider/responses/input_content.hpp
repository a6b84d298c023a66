#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The role of a Responses input message, written as its text.
enum class InputRole { user, system, assistant, developer };

[[nodiscard]] std::string_view toString(InputRole role);

/// The detail asked for an input image, written as its text.
enum class InputImageDetail { automatic, high, low };

/// "auto" for `automatic`, which C++ reserves.
[[nodiscard]] std::string_view toString(InputImageDetail detail);

/// One content part of a Responses input message: text, an image or a file. Written only; a
/// plain value.
class InputContent {
 public:
  struct InputText {
    std::string text;
    bool operator==(const InputText&) const = default;
  };
  struct InputImage {
    /// A data URL in the requests this system sends.
    std::string imageURL;
    InputImageDetail detail = InputImageDetail::automatic;
    bool operator==(const InputImage&) const = default;
  };
  /// Every field is written only when present.
  struct InputFile {
    std::optional<std::string> fileId;
    std::optional<std::string> fileData;
    std::optional<std::string> filename;
    std::optional<std::string> fileURL;
    bool operator==(const InputFile&) const = default;
  };

  static InputContent inputText(std::string text) {
    return InputContent(InputText{std::move(text)});
  }
  static InputContent inputImage(std::string imageURL, InputImageDetail detail) {
    return InputContent(InputImage{std::move(imageURL), detail});
  }
  static InputContent inputFile(InputFile file) { return InputContent(std::move(file)); }

  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  bool operator==(const InputContent&) const = default;

 private:
  using Storage = std::variant<InputText, InputImage, InputFile>;
  explicit InputContent(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

/// {"type":"input_text","text"}, {"type":"input_image","image_url","detail"} or
/// {"type":"input_file", ...present fields}.
void to_json(Json& json, const InputContent& content);

}  // namespace brivel::agent
