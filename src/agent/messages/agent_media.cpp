#include "agent/messages/agent_media.hpp"

#include <array>
#include <string_view>

#include "platform/base64.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::array<std::string_view, 2> kSourceCases = {"url", "bytes"};

}  // namespace

AgentMedia::Source AgentMedia::Source::url(std::string url) { return Source(Url{std::move(url)}); }

AgentMedia::Source AgentMedia::Source::bytes(std::vector<uint8_t> bytes) {
  return Source(Bytes{std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
}

AgentMedia::Source::Kind AgentMedia::Source::kind() const noexcept {
  return std::holds_alternative<Url>(storage_) ? Kind::url : Kind::bytes;
}

const std::string* AgentMedia::Source::urlIf() const noexcept {
  const auto* url = std::get_if<Url>(&storage_);
  return url != nullptr ? &url->value : nullptr;
}

const std::vector<uint8_t>* AgentMedia::Source::bytesIf() const noexcept {
  const auto* bytes = std::get_if<Bytes>(&storage_);
  return bytes != nullptr ? bytes->value.get() : nullptr;
}

const AgentMedia::Source::SharedBytes* AgentMedia::Source::sharedBytesIf() const noexcept {
  const auto* bytes = std::get_if<Bytes>(&storage_);
  return bytes != nullptr ? &bytes->value : nullptr;
}

bool operator==(const AgentMedia::Source& left, const AgentMedia::Source& right) {
  if (const auto* url = left.urlIf()) {
    const auto* other = right.urlIf();
    return other != nullptr && platform::textEquals(*url, *other);
  }
  const auto* other = right.sharedBytesIf();
  if (other == nullptr) return false;
  const auto& bytes = *left.sharedBytesIf();
  // Copies share one buffer, so comparing a message with its copy need not read the image.
  return bytes == *other || *bytes == **other;
}

bool operator==(const AgentMedia& left, const AgentMedia& right) {
  return left.source == right.source &&
         platform::textEquals(left.mediaType, right.mediaType) &&
         platform::textEquals(left.filename, right.filename);
}

void to_json(Json& json, const AgentMedia::Source& source) {
  if (const auto* url = source.urlIf()) {
    json = platform::encodePayload("url", *url);
    return;
  }
  json = platform::encodePayload("bytes", platform::encodeBase64(*source.bytesIf()));
}

void from_json(const Json& json, AgentMedia::Source& source) {
  const auto member = platform::decodeCaseKeyed(json, kSourceCases);
  // A view into the document: the base64 text of an image is decoded straight from it.
  const auto text = platform::requiredPayload<std::string_view>(member);
  if (member.name == "url") {
    source = AgentMedia::Source::url(std::string(text));
    return;
  }
  auto bytes = platform::decodeBase64(text);
  if (!bytes) {
    throw platform::JsonDecodingError::dataCorrupted("Encountered Data is not valid Base64.")
        .within("_0")
        .within("bytes");
  }
  source = AgentMedia::Source::bytes(std::move(*bytes));
}

void to_json(Json& json, const AgentMedia& media) {
  json = Json::object();
  platform::set(json, "source", media.source);
  platform::set(json, "mediaType", media.mediaType);
  platform::setIfPresent(json, "filename", media.filename);
}

void from_json(const Json& json, AgentMedia& media) {
  platform::requireObject(json);
  media.source = platform::required<AgentMedia::Source>(json, "source");
  media.mediaType = platform::required<std::string>(json, "mediaType");
  media.filename = platform::optional<std::string>(json, "filename");
}

}  // namespace brivel::agent
