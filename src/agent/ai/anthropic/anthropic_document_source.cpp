/*
 * Converts a document source to and from a JSON object whose "type" tag names the variant case and
 * decides which other keys go with it.
 */
#include "agent/ai/anthropic/anthropic_document_source.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

using platform::required;

void to_json(Json& json, const AnthropicDocumentSource& source) {
  json = Json::object();
  if (const auto* base64 = std::get_if<AnthropicDocumentSource::Base64>(&source.storage())) {
    json["type"] = "base64";
    json["media_type"] = base64->mediaType;
    json["data"] = base64->data;
    return;
  }
  // Only the Url case can be left here; a third alternative added to Storage would reach this line
  // and make std::get throw.
  json["type"] = "url";
  json["url"] = std::get<AnthropicDocumentSource::Url>(source.storage()).url;
}

// Required fields are read before source is assigned, so a throw while reading leaves the caller's
// value as it was.
void from_json(const Json& json, AnthropicDocumentSource& source) {
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  if (type == "base64") {
    source = AnthropicDocumentSource::base64(required<std::string>(json, "media_type"),
                                             required<std::string>(json, "data"));
    return;
  }
  if (type == "url") {
    source = AnthropicDocumentSource::url(required<std::string>(json, "url"));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown AnthropicDocumentSource type: " + type)
      .within("type");
}

}  // namespace brivel::agent
