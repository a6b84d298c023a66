/*
 * Turns the parts of an input message, and the role and image detail enums, into the text the
 * Responses API expects. The part writer picks the shape by the variant's alternative and uses
 * toString for an image's detail.
 */
#include "agent/provider/responses/input_content.hpp"

#include <cassert>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(InputRole role) {
  switch (role) {
    case InputRole::user:
      return "user";
    case InputRole::system:
      return "system";
    case InputRole::assistant:
      return "assistant";
    case InputRole::developer:
      return "developer";
  }
  // Reached only by a value that is none of the enumerators. The assert stops a debug build; with
  // NDEBUG the text falls back to "user".
  assert(false && "unhandled InputRole");
  return "user";
}

std::string_view toString(InputImageDetail detail) {
  switch (detail) {
    case InputImageDetail::automatic:
      return "auto";
    case InputImageDetail::high:
      return "high";
    case InputImageDetail::low:
      return "low";
  }
  assert(false && "unhandled InputImageDetail");
  return "auto";
}

void to_json(Json& json, const InputContent& content) {
  json = Json::object();
  if (const auto* text = content.getIf<InputContent::InputText>()) {
    json["type"] = "input_text";
    platform::set(json, "text", text->text);
    return;
  }
  if (const auto* image = content.getIf<InputContent::InputImage>()) {
    json["type"] = "input_image";
    platform::set(json, "image_url", image->imageURL);
    json["detail"] = toString(image->detail);
    return;
  }
  // Text and image have returned by now, so the third alternative is held and the pointer is not
  // null.
  const auto* file = content.getIf<InputContent::InputFile>();
  json["type"] = "input_file";
  platform::setIfPresent(json, "file_id", file->fileId);
  platform::setIfPresent(json, "file_data", file->fileData);
  platform::setIfPresent(json, "filename", file->filename);
  platform::setIfPresent(json, "file_url", file->fileURL);
}

}  // namespace brivel::agent
