/*
 * Converts content items between the AgentContent value, the ContentBlock of a model call and JSON
 * keyed by a case name. Blocks come in through fromContentBlock, where mediaOf settles which
 * source a media item gets, and go out through toContentBlock, which turns that source back into
 * base64 data or a URL. A text item holds a string and the other four kinds hold an AgentMedia, so
 * the kind alone tells media items apart. The conversions and the comparison rely on that pairing
 * when they dereference an accessor's result.
 */
#include "agent/messages/agent_content.hpp"

#include <array>
#include <cassert>
#include <string_view>

#include "agent/messages/content_block.hpp"
#include "agent/messages/stored_media_bytes.hpp"
#include "platform/base64.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

// Declaration order of AgentContent::Kind.
constexpr std::array<std::string_view, 5> kContentCases = {"text", "image", "file", "audio",
                                                           "video"};

// The enumerator's value is the index into the table, so a kind added or moved in the enum needs
// the same change in kContentCases. from_json makes the opposite cast and depends on the same
// order.
std::string_view caseName(AgentContent::Kind kind) {
  return kContentCases[static_cast<std::size_t>(kind)];
}

// A URL that carries undecodable inline data as it was, so that nothing is lost.
std::string inlineDataUrl(const std::string& mediaType, const std::string& data) {
  // Media type "image/png" with data "a*b" gives "data:image/png;base64,a*b".
  return "data:" + mediaType + ";base64," + data;
}

// The order of the tests sets the precedence: with a URL present, data is not even looked at, and
// decoding is tried only when there is data and no URL.
AgentMedia mediaOf(const std::string& mediaType, const std::optional<std::string>& data,
                   const std::optional<std::string>& url,
                   std::optional<std::string> filename = std::nullopt) {
  AgentMedia media;
  media.mediaType = mediaType;
  media.filename = std::move(filename);
  if (url) {
    media.source = AgentMedia::Source::url(*url);
  } else if (!data) {
    // From here on the item counts as inline bytes of length zero, so toContentBlock sets its data
    // field and leaves the URL unset.
    media.source = AgentMedia::Source::bytes({});
  } else if (auto bytes = platform::decodeBase64(*data)) {
    media.source = AgentMedia::Source::bytes(std::move(*bytes));
  } else {
    // The result is a URL source, so toContentBlock later hands this text back in the URL field,
    // not in the data field it came from.
    media.source = AgentMedia::Source::url(inlineDataUrl(mediaType, *data));
  }
  return media;
}

}  // namespace

// The private constructor does not check that kind and payload agree; these factories keep the two
// in step by fixing both.
AgentContent AgentContent::text(std::string text) { return {Kind::text, std::move(text)}; }
AgentContent AgentContent::image(AgentMedia media) { return {Kind::image, std::move(media)}; }
AgentContent AgentContent::file(AgentMedia media) { return {Kind::file, std::move(media)}; }
AgentContent AgentContent::audio(AgentMedia media) { return {Kind::audio, std::move(media)}; }
AgentContent AgentContent::video(AgentMedia media) { return {Kind::video, std::move(media)}; }

// With NDEBUG defined the assert checks nothing, so callers must rule out text themselves.
// from_json does so by starting its search at index 1.
AgentContent AgentContent::media(Kind kind, AgentMedia media) {
  assert(kind != Kind::text && "a text item carries no media");
  return {kind, std::move(media)};
}

// Looks at the alternative held, not at kind_. The pointer refers into this item and ends with it.
const std::string* AgentContent::textIf() const noexcept {
  return std::get_if<std::string>(&payload_);
}

const AgentMedia* AgentContent::mediaIf() const noexcept {
  return std::get_if<AgentMedia>(&payload_);
}

std::optional<AgentContent> AgentContent::fromContentBlock(const ContentBlock& block) {
  if (const auto* text = block.getIf<ContentBlock::Text>()) return AgentContent::text(text->text);
  if (const auto* image = block.getIf<ContentBlock::Image>()) {
    return AgentContent::image(mediaOf(image->mediaType, image->data, image->url));
  }
  if (const auto* audio = block.getIf<ContentBlock::Audio>()) {
    return AgentContent::audio(mediaOf(audio->mediaType, audio->data, audio->url));
  }
  if (const auto* video = block.getIf<ContentBlock::Video>()) {
    return AgentContent::video(mediaOf(video->mediaType, video->data, video->url));
  }
  if (const auto* file = block.getIf<ContentBlock::File>()) {
    // The file block is the one case that passes a name; for the others mediaOf falls back to its
    // default of none.
    return AgentContent::file(mediaOf(file->mediaType, file->data, file->url, file->filename));
  }
  return std::nullopt;
}

// Exactly one of data and url is set for a media item. Can throw StoredMediaError, because a
// stored source reads its file here.
ContentBlock AgentContent::toContentBlock() const {
  if (const auto* text = textIf()) return ContentBlock::text(*text);
  // The payload has two alternatives, so once textIf has given null, mediaIf can be dereferenced.
  const auto& media = *mediaIf();
  std::optional<std::string> data;
  std::optional<std::string> url;
  if (const auto* bytes = media.source.bytesIf()) {
    data = platform::encodeBase64(*bytes);
  } else if (const auto* stored = media.source.storedIf()) {
    // The stored text is the base64 a request carries: read, checked, never decoded.
    data = stored->readText();
  } else {
    // A source that is neither bytes nor stored is a URL, so urlIf is not null here.
    url = *media.source.urlIf();
  }
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // added later.
  switch (kind_) {
    case Kind::text:
      break;
    case Kind::image:
      return ContentBlock::image(media.mediaType, std::move(data), std::move(url));
    case Kind::audio:
      return ContentBlock::audio(media.mediaType, std::move(data), std::move(url));
    case Kind::video:
      return ContentBlock::video(media.mediaType, std::move(data), std::move(url));
    case Kind::file:
      return ContentBlock::file(media.mediaType, media.filename, std::move(data), std::move(url));
  }
  assert(false && "a text item is handled above");
  return ContentBlock::text({});
}

bool operator==(const AgentContent& left, const AgentContent& right) {
  // Must come first: four kinds share one payload type, so the payload alone would not tell an
  // image from a file. It also makes the dereference of right.textIf() below valid, since equal
  // kinds mean both are texts.
  if (left.kind_ != right.kind_) return false;
  if (const auto* text = left.textIf())
    return platform::textEquals(*text, *right.textIf());
  // May read files when stored media is compared with bytes held elsewhere.
  return *left.mediaIf() == *right.mediaIf();
}

void to_json(Json& json, const AgentContent& content) {
  if (const auto* text = content.textIf()) {
    json = platform::encodePayload(caseName(content.kind()), *text);
    return;
  }
  json = platform::encodePayload(caseName(content.kind()), *content.mediaIf());
}

void from_json(const Json& json, AgentContent& content) {
  const auto member = platform::decodeCaseKeyed(json, kContentCases);
  if (member.name == "text") {
    content = AgentContent::text(platform::requiredPayload<std::string>(member));
    return;
  }
  // Index 0 is the text case handled above. The matching index is cast back to the kind: "audio"
  // is found at index 3, which is Kind::audio.
  for (std::size_t index = 1; index < kContentCases.size(); ++index) {
    if (member.name != kContentCases[index]) continue;
    content = AgentContent::media(static_cast<AgentContent::Kind>(index),
                                  platform::requiredPayload<AgentMedia>(member));
    return;
  }
}

}  // namespace brivel::agent
