/*
 * Compares, builds and stores the content pieces that messages carry. Writing starts in to_json,
 * which lets std::visit pick the writeBlock overload for the case the block holds; reading starts
 * in from_json, which picks the case from the "type" string. The two directions share no table, so
 * a type string or member name changed in one must be changed in the other. A type that no branch
 * matches is kept as a raw JSONValue and written back from it.
 */
#include "agent/messages/content_block.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;
using platform::textEquals;

// The payload comparisons run only when both blocks hold the same case: the variant comparison
// behind ContentBlock's own operator== finds a Text and an Image unequal before it gets here.
bool operator==(const ContentBlock::Text& left, const ContentBlock::Text& right) {
  return textEquals(left.text, right.text);
}

// The content is compared as text and never decoded, so two different Base64 spellings of the same
// bytes make unequal images.
bool operator==(const ContentBlock::Image& left, const ContentBlock::Image& right) {
  return textEquals(left.mediaType, right.mediaType) &&
         textEquals(left.data, right.data) && textEquals(left.url, right.url);
}

bool operator==(const ContentBlock::Audio& left, const ContentBlock::Audio& right) {
  return textEquals(left.mediaType, right.mediaType) &&
         textEquals(left.data, right.data) && textEquals(left.url, right.url) &&
         textEquals(left.transcript, right.transcript);
}

// Two absent durations are equal and an absent one differs from 0.0. A NaN duration makes a block
// unequal even to itself.
bool operator==(const ContentBlock::Video& left, const ContentBlock::Video& right) {
  return textEquals(left.mediaType, right.mediaType) &&
         textEquals(left.data, right.data) && textEquals(left.url, right.url) &&
         left.duration == right.duration;
}

bool operator==(const ContentBlock::File& left, const ContentBlock::File& right) {
  return textEquals(left.mediaType, right.mediaType) &&
         textEquals(left.filename, right.filename) && textEquals(left.data, right.data) &&
         textEquals(left.url, right.url);
}

// The raw values follow JSONValue's rules, so {"n":1} and {"n":1.0} differ: one holds an integer,
// the other a double.
bool operator==(const ContentBlock::Unknown& left, const ContentBlock::Unknown& right) {
  return textEquals(left.type, right.type) && left.data == right.data;
}

ContentBlock ContentBlock::text(std::string text) { return ContentBlock(Text{std::move(text)}); }

ContentBlock ContentBlock::image(std::string mediaType, std::optional<std::string> data,
                                 std::optional<std::string> url) {
  // The braces fill the struct by position. data and url have the same type, so swapping them here
  // or in the struct would still compile and mix up their contents.
  return ContentBlock(Image{std::move(mediaType), std::move(data), std::move(url)});
}

ContentBlock ContentBlock::audio(std::string mediaType, std::optional<std::string> data,
                                 std::optional<std::string> url,
                                 std::optional<std::string> transcript) {
  return ContentBlock(
      Audio{std::move(mediaType), std::move(data), std::move(url), std::move(transcript)});
}

ContentBlock ContentBlock::video(std::string mediaType, std::optional<std::string> data,
                                 std::optional<std::string> url, std::optional<double> duration) {
  return ContentBlock(Video{std::move(mediaType), std::move(data), std::move(url), duration});
}

ContentBlock ContentBlock::file(std::string mediaType, std::optional<std::string> filename,
                                std::optional<std::string> data, std::optional<std::string> url) {
  // filename comes before data and url, unlike in the other media cases, and all three have the
  // same type; keep this order in step with the members of File.
  return ContentBlock(
      File{std::move(mediaType), std::move(filename), std::move(data), std::move(url)});
}

// Any raw value is accepted here; the check that it is an object comes in writeBlock, so a wrong
// one shows up only when the block is encoded.
ContentBlock ContentBlock::unknown(std::string type, JSONValue data) {
  return ContentBlock(Unknown{std::move(type), std::move(data)});
}

// Text "a", an image and text "b" give "ab".
std::optional<std::string> asPlainText(const std::vector<ContentBlock>& blocks) {
  std::optional<std::string> result;
  for (const auto& block : blocks) {
    const auto* text = block.getIf<ContentBlock::Text>();
    if (text == nullptr) continue;
    // The string is created at the first text block, not up front, so a single empty text block
    // gives a present empty string while a list of images gives an absent result.
    if (!result) result.emplace();
    *result += text->text;
  }
  return result;
}

namespace {

void writeBlock(Json& json, const ContentBlock::Text& block) {
  set(json, "type", std::string("text"));
  set(json, "text", block.text);
}

void writeBlock(Json& json, const ContentBlock::Image& block) {
  set(json, "type", std::string("image"));
  set(json, "mediaType", block.mediaType);
  // An absent data or url leaves no member in the object, and from_json reads a missing member
  // back as absent.
  setIfPresent(json, "data", block.data);
  setIfPresent(json, "url", block.url);
}

void writeBlock(Json& json, const ContentBlock::Audio& block) {
  set(json, "type", std::string("audio"));
  set(json, "mediaType", block.mediaType);
  setIfPresent(json, "data", block.data);
  setIfPresent(json, "url", block.url);
  setIfPresent(json, "transcript", block.transcript);
}

void writeBlock(Json& json, const ContentBlock::Video& block) {
  set(json, "type", std::string("video"));
  set(json, "mediaType", block.mediaType);
  setIfPresent(json, "data", block.data);
  setIfPresent(json, "url", block.url);
  setIfPresent(json, "duration", block.duration);
}

void writeBlock(Json& json, const ContentBlock::File& block) {
  set(json, "type", std::string("file"));
  set(json, "mediaType", block.mediaType);
  setIfPresent(json, "filename", block.filename);
  setIfPresent(json, "data", block.data);
  setIfPresent(json, "url", block.url);
}

// The raw object is the whole block. A block built in code whose raw value is not an object
// would be stored as something no reader accepts, losing the message that holds it, so it is
// refused here; "type" is set from the block so that the stored object reads back as the same
// unknown type (for a block that was read, it already is).
void writeBlock(Json& json, const ContentBlock::Unknown& block) {
  if (block.data.getIf<JSONValue::Object>() == nullptr) {
    throw platform::JsonEncodingError(fmt::format(
        "Unable to encode content block of type {}: its raw value is not an object.", block.type));
  }
  // This replaces the empty object that to_json made, so "type" has to be set afterwards; set
  // earlier, it would be overwritten.
  json = platform::encode(block.data);
  set(json, "type", block.type);
}

}  // namespace

// Starting from a new object drops whatever `json` held. A case added to Storage without a
// writeBlock overload stops the visit from compiling.
void to_json(Json& json, const ContentBlock& block) {
  json = Json::object();
  std::visit([&json](const auto& payload) { writeBlock(json, payload); }, block.storage());
}

// Each branch assigns `block` last, after its required members are read, so a failed read leaves
// the caller's block as it was.
void from_json(const Json& json, ContentBlock& block) {
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  // Types are matched exactly: "Text" is not "text" and ends up as an unknown block.
  if (type == "text") {
    // Only the named members are kept for a recognised type: {"type":"text","text":"a","x":1} is
    // written back without "x".
    block = ContentBlock(ContentBlock::Text{required<std::string>(json, "text")});
    return;
  }
  if (type == "image") {
    ContentBlock::Image image;
    image.mediaType = required<std::string>(json, "mediaType");
    image.data = optional<std::string>(json, "data");
    image.url = optional<std::string>(json, "url");
    block = ContentBlock(std::move(image));
    return;
  }
  if (type == "audio") {
    ContentBlock::Audio audio;
    audio.mediaType = required<std::string>(json, "mediaType");
    audio.data = optional<std::string>(json, "data");
    audio.url = optional<std::string>(json, "url");
    audio.transcript = optional<std::string>(json, "transcript");
    block = ContentBlock(std::move(audio));
    return;
  }
  if (type == "video") {
    ContentBlock::Video video;
    video.mediaType = required<std::string>(json, "mediaType");
    video.data = optional<std::string>(json, "data");
    video.url = optional<std::string>(json, "url");
    video.duration = optional<double>(json, "duration");
    block = ContentBlock(std::move(video));
    return;
  }
  if (type == "file") {
    ContentBlock::File file;
    file.mediaType = required<std::string>(json, "mediaType");
    file.filename = optional<std::string>(json, "filename");
    file.data = optional<std::string>(json, "data");
    file.url = optional<std::string>(json, "url");
    block = ContentBlock(std::move(file));
    return;
  }
  // Decoding the whole object keeps members this code has no name for. JSONValue's nesting limit
  // applies as well, so an unknown block that nests deeper than that fails to read.
  block = ContentBlock(ContentBlock::Unknown{type, platform::decode<JSONValue>(json)});
}

}  // namespace brivel::agent
