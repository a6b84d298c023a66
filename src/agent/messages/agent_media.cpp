/*
 * Implements the three-way media source, its comparison and its JSON form. A source holds a URL, a
 * shared buffer or a shared record of where bytes lie in a file; each accessor gives null for the
 * alternatives it does not stand for, and the other functions work by ruling cases out in order.
 * Inline and stored bytes count as the same content: they can equal each other and both are
 * written under "bytes". Reading JSON here yields a URL or inline bytes, so a stored source does
 * not come back as stored.
 */
#include "agent/messages/agent_media.hpp"

#include <array>
#include <string_view>

#include "agent/messages/stored_media_bytes.hpp"
#include "agent/messages/stored_media_error.hpp"
#include "platform/base64.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

// Two names serve three kinds, because a stored source is written as "bytes".
constexpr std::array<std::string_view, 2> kSourceCases = {"url", "bytes"};

// The source must not be a URL, for which bytesIf gives null. A stored source answers from its
// record, without touching the file.
std::size_t sizeOf(const AgentMedia::Source& source) {
  if (const auto* stored = source.storedIf()) return static_cast<std::size_t>(stored->decodedSize);
  return source.bytesIf()->size();
}

}  // namespace

AgentMedia::Source AgentMedia::Source::url(std::string url) { return Source(Url{std::move(url)}); }

// The buffer is const and held by shared_ptr, so copying the source only raises a reference count.
AgentMedia::Source AgentMedia::Source::bytes(std::vector<uint8_t> bytes) {
  return Source(Bytes{std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
}

// Holding the record by pointer also lets the header get by with a forward declaration of
// StoredMediaBytes.
AgentMedia::Source AgentMedia::Source::stored(StoredMediaBytes stored) {
  return Source(Stored{std::make_shared<const StoredMediaBytes>(std::move(stored))});
}

AgentMedia::Source::Kind AgentMedia::Source::kind() const noexcept {
  if (std::holds_alternative<Url>(storage_)) return Kind::url;
  return std::holds_alternative<Bytes>(storage_) ? Kind::bytes : Kind::stored;
}

const std::string* AgentMedia::Source::urlIf() const noexcept {
  const auto* url = std::get_if<Url>(&storage_);
  return url != nullptr ? &url->value : nullptr;
}

// The raw pointer lasts only while some holder keeps the buffer; code that needs the bytes for
// longer copies the pointer from sharedBytesIf.
const std::vector<uint8_t>* AgentMedia::Source::bytesIf() const noexcept {
  const auto* bytes = std::get_if<Bytes>(&storage_);
  return bytes != nullptr ? bytes->value.get() : nullptr;
}

const AgentMedia::Source::SharedBytes* AgentMedia::Source::sharedBytesIf() const noexcept {
  const auto* bytes = std::get_if<Bytes>(&storage_);
  return bytes != nullptr ? &bytes->value : nullptr;
}

const StoredMediaBytes* AgentMedia::Source::storedIf() const noexcept {
  const auto* stored = std::get_if<Stored>(&storage_);
  return stored != nullptr ? stored->value.get() : nullptr;
}

// Inline bytes come back as the existing buffer, with no copy. Each call on a stored source reads
// again and makes a new buffer, so a caller that needs the bytes twice should keep the result.
AgentMedia::Source::SharedBytes AgentMedia::Source::loadBytes() const {
  if (const auto* bytes = std::get_if<Bytes>(&storage_)) return bytes->value;
  if (const auto* stored = storedIf()) {
    return std::make_shared<const std::vector<uint8_t>>(stored->read());
  }
  return nullptr;
}

// Turns only StoredMediaError into null; other exceptions, such as a failed allocation, still
// reach the caller.
AgentMedia::Source::SharedBytes AgentMedia::Source::tryLoadBytes() const {
  try {
    return loadBytes();
  } catch (const StoredMediaError&) {
    return nullptr;
  }
}

// Goes from cheap tests to costly ones, and reads a file only when nothing else has decided.
// Inline bytes of length 3 against a stored source with decodedSize 4 are unequal without a read.
bool operator==(const AgentMedia::Source& left, const AgentMedia::Source& right) {
  if (const auto* url = left.urlIf()) {
    const auto* other = right.urlIf();
    return other != nullptr && platform::textEquals(*url, *other);
  }
  // The left side is not a URL at this point, so a URL on the right settles it. This also keeps
  // URLs away from sizeOf below.
  if (right.urlIf() != nullptr) return false;
  // Copies share one buffer or one place, so comparing a message with its copy need not read
  // the image.
  const auto* leftShared = left.sharedBytesIf();
  const auto* rightShared = right.sharedBytesIf();
  // Compares the shared pointers, not the contents: true means one and the same buffer.
  if (leftShared && rightShared && *leftShared == *rightShared) return true;
  const auto* leftStored = left.storedIf();
  const auto* rightStored = right.storedIf();
  // Here the records are compared, not the pointers to them, so two sources created separately can
  // match too.
  if (leftStored && rightStored && *leftStored == *rightStored) return true;
  if (sizeOf(left) != sizeOf(right)) return false;
  const auto leftBytes = left.tryLoadBytes();
  const auto rightBytes = right.tryLoadBytes();
  // A null means stored bytes that could not be read, which makes the sources unequal instead of
  // throwing.
  return leftBytes && rightBytes && *leftBytes == *rightBytes;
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
  if (const auto* stored = source.storedIf()) {
    // The stored base64 text is passed on as it is, which saves decoding and encoding it again.
    json = platform::encodePayload("bytes", stored->readText());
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
  // Stricter than mediaOf in agent_content.cpp, which keeps undecodable data as a "data:" URL;
  // here the whole decode fails.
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

// Fills the members one by one, so when a later one throws, media already holds the new values of
// those before it.
void from_json(const Json& json, AgentMedia& media) {
  platform::requireObject(json);
  media.source = platform::required<AgentMedia::Source>(json, "source");
  media.mediaType = platform::required<std::string>(json, "mediaType");
  media.filename = platform::optional<std::string>(json, "filename");
}

}  // namespace brivel::agent
