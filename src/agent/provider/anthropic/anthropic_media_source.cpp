/*
 * Writes a media source as a JSON object tagged by "type" and reads it back. One pair of templates
 * serves image and document sources alike, and Kind only supplies the name used in the decoding
 * error.
 */
#include "agent/provider/anthropic/anthropic_media_source.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

using platform::required;

template <class Kind>
void to_json(Json& json, const AnthropicMediaSource<Kind>& source) {
  using Source = AnthropicMediaSource<Kind>;
  json = Json::object();
  if (const auto* base64 = std::get_if<typename Source::Base64>(&source.storage())) {
    json["type"] = "base64";
    json["media_type"] = base64->mediaType;
    json["data"] = base64->data;
    return;
  }
  // Storage has two alternatives, so past the branch above the source is a Url.
  json["type"] = "url";
  json["url"] = std::get<typename Source::Url>(source.storage()).url;
}

template <class Kind>
void from_json(const Json& json, AnthropicMediaSource<Kind>& source) {
  using Source = AnthropicMediaSource<Kind>;
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  if (type == "base64") {
    source = Source::base64(required<std::string>(json, "media_type"),
                            required<std::string>(json, "data"));
    return;
  }
  if (type == "url") {
    source = Source::url(required<std::string>(json, "url"));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown " + std::string(Kind::typeName) +
                                                   " type: " + type)
      .within("type");
}

// The header declares these four extern, so other sources link to the copies made here; a further
// kind needs its own pair in both places.
template void to_json(Json&, const AnthropicImageSource&);
template void from_json(const Json&, AnthropicImageSource&);
template void to_json(Json&, const AnthropicDocumentSource&);
template void from_json(const Json&, AnthropicDocumentSource&);

}  // namespace brivel::agent
