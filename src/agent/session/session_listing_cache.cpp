#include "agent/session/session_listing_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/fnv1a.hpp"

namespace brivel::agent {
namespace {

// The version is in the magic line: a cache of another version reads as empty and is replaced.
constexpr std::string_view kMagic = "brivel session listing 1\n";
// Two file names and the slash between them.
constexpr std::size_t kMaxKeyBytes = 511;
// Folder times come from a coarse clock: a second change in the same tick leaves the stamp as it
// was, so only a folder unchanged for longer than any tick is kept.
constexpr int64_t kSettlingNs = 2'000'000'000;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class Number>
  void number(Number value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out_.append(bytes, sizeof value);
  }
  void text(std::string_view text) {
    number(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }

 private:
  std::string& out_;
};

// Reads what Writer wrote; any read past the end fails the whole decoding.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] bool atEnd() const { return bytes_.empty(); }
  template <class Number>
  bool number(Number& value) {
    if (bytes_.size() < sizeof value) return false;
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return true;
  }
  bool text(std::string& text, std::size_t maxBytes) {
    uint32_t size = 0;
    if (!number(size) || size > maxBytes || bytes_.size() < size) return false;
    text.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view bytes_;
};

void writeStamp(Writer& writer, const platform::FileStamp& stamp) {
  writer.number(stamp.device);
  writer.number(stamp.inode);
  writer.number(stamp.mode);
  writer.number(stamp.owner);
  writer.number(stamp.modifiedNs);
  writer.number(stamp.changedNs);
  writer.number(stamp.size);
}

bool readStamp(Reader& reader, platform::FileStamp& stamp) {
  return reader.number(stamp.device) && reader.number(stamp.inode) && reader.number(stamp.mode) &&
         reader.number(stamp.owner) && reader.number(stamp.modifiedNs) &&
         reader.number(stamp.changedNs) && reader.number(stamp.size);
}

bool readEntry(Reader& reader, std::string& key, SessionListingCache::Documents& documents) {
  uint8_t hasMetadata = 0;
  if (!reader.text(key, kMaxKeyBytes) || !readStamp(reader, documents.stamp) ||
      !reader.text(documents.manifest, SessionListingCache::kMaxDocumentBytes) ||
      !reader.number(hasMetadata) || hasMetadata > 1) {
    return false;
  }
  if (hasMetadata == 0) return true;
  documents.metadata.emplace();
  return reader.text(*documents.metadata, SessionListingCache::kMaxDocumentBytes);
}

}  // namespace

std::string SessionListingCache::key(std::string_view workspace, std::string_view session) {
  std::string key(workspace);
  key += '/';
  key += session;
  return key;
}

bool SessionListingCache::isSettled(const platform::FileStamp& stamp, int64_t listingStartNs) {
  return stamp.error == 0 && stamp.modifiedNs < listingStartNs - kSettlingNs;
}

SessionListingCache SessionListingCache::decode(std::string_view bytes) {
  uint64_t checksum = 0;
  if (bytes.size() > kMaxBytes || !bytes.starts_with(kMagic)) return {};
  bytes.remove_prefix(kMagic.size());
  Reader header(bytes);
  if (!header.number(checksum)) return {};
  bytes.remove_prefix(sizeof checksum);
  if (platform::fnv1a64(bytes) != checksum) return {};
  SessionListingCache cache;
  Reader reader(bytes);
  while (!reader.atEnd()) {
    std::string key;
    Documents documents;
    if (!readEntry(reader, key, documents)) return {};
    cache.entries_.insert_or_assign(std::move(key), std::move(documents));
  }
  return cache;
}

std::string SessionListingCache::encode() const {
  std::string body;
  Writer writer(body);
  for (const auto& [key, documents] : entries_) {
    writer.text(key);
    writeStamp(writer, documents.stamp);
    writer.text(documents.manifest);
    writer.number(static_cast<uint8_t>(documents.metadata ? 1 : 0));
    if (documents.metadata) writer.text(*documents.metadata);
  }
  std::string out(kMagic);
  Writer(out).number(platform::fnv1a64(body));
  out += body;
  return out;
}

const SessionListingCache::Documents* SessionListingCache::find(
    const std::string& key, const platform::FileStamp& stamp) const {
  const auto found = entries_.find(key);
  if (found == entries_.end() || !(found->second.stamp == stamp)) return nullptr;
  return &found->second;
}

void SessionListingCache::insert(std::string key, Documents documents) {
  if (key.size() > kMaxKeyBytes || documents.manifest.size() > kMaxDocumentBytes ||
      (documents.metadata && documents.metadata->size() > kMaxDocumentBytes)) {
    return;
  }
  entries_.insert_or_assign(std::move(key), std::move(documents));
}

std::optional<SessionListingCache> SessionListingCache::next(std::vector<Reading> readings) && {
  const bool isUnchanged =
      readings.size() == entries_.size() &&
      std::none_of(readings.begin(), readings.end(),
                   [](const Reading& reading) { return reading.read.has_value(); });
  if (isUnchanged) return std::nullopt;
  SessionListingCache next;
  for (auto& reading : readings) {
    if (reading.read) {
      next.insert(std::move(reading.key), std::move(*reading.read));
    } else if (auto kept = entries_.extract(reading.key)) {
      next.entries_.insert(std::move(kept));
    }
  }
  return next;
}

}  // namespace brivel::agent
