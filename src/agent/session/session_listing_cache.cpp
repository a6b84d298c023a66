/*
 * Packs session documents and their file stamps into one checksummed byte string and unpacks it
 * again, so that a document with unchanged stamps can be taken from the cache. decode checks the
 * whole form and builds entries that are views into its bytes; find looks one up by key and
 * stamps. next merges the entries found with the documents read anew into the following form, or
 * gives nothing when no record would change. Writer and Reader fix the layout together: a change
 * to one needs the same change to the other and a new version in kMagic.
 */
#include "agent/session/session_listing_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fnv1a.hpp"

namespace brivel::agent {
namespace {

// The version is in the magic line: a cache of another version reads as empty and is replaced.
constexpr std::string_view kMagic = "brivel session listing 3\n";
// Two file names and the slash between them.
constexpr std::size_t kMaxKeyBytes = 511;
// File times come from a coarse clock: a second change in the same tick leaves the stamp as it
// was, so only a document unchanged for longer than any tick is kept.
constexpr int64_t kSettlingNs = 2'000'000'000;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class Number>
  void number(Number value) {
    // The argument's type sets the width and the bytes keep the machine's own order, so changing
    // the type of a stored field changes the format.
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
    // Numbers follow texts of any length and may be unaligned, so they are copied out, not read
    // through a cast pointer.
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return true;
  }
  bool text(std::string_view& text, std::size_t maxBytes) {
    uint32_t size = 0;
    // The length comes from the stored bytes, so it is held against both the limit and what is
    // left before the view is cut.
    if (!number(size) || size > maxBytes || bytes_.size() < size) return false;
    text = bytes_.substr(0, size);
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
  // && runs left to right and stops at the first failure; the order must be that of writeStamp.
  return reader.number(stamp.device) && reader.number(stamp.inode) && reader.number(stamp.mode) &&
         reader.number(stamp.owner) && reader.number(stamp.modifiedNs) &&
         reader.number(stamp.changedNs) && reader.number(stamp.size);
}

void writeStamps(Writer& writer, const SessionListingCache::Stamps& stamps) {
  writeStamp(writer, stamps.manifest);
  // Only the metadata's error is stored, as it may be ENOENT for a session without that document;
  // isSettled accepts a manifest only with error 0.
  writer.number(stamps.metadata.error);
  writeStamp(writer, stamps.metadata);
}

bool readStamps(Reader& reader, SessionListingCache::Stamps& stamps) {
  return readStamp(reader, stamps.manifest) && reader.number(stamps.metadata.error) &&
         readStamp(reader, stamps.metadata);
}

bool isSettledFile(const platform::FileStamp& stamp, int64_t listingStartNs) {
  // For a listing begun at 10 s the bound is 8 s: a file modified at 7.9 s is settled, one
  // modified at exactly 8 s is not.
  return stamp.error == 0 && stamp.modifiedNs < listingStartNs - kSettlingNs;
}

bool readEntry(Reader& reader, SessionListingCache::Kept& entry) {
  uint8_t hasMetadata = 0;
  if (!reader.text(entry.key, kMaxKeyBytes) || !readStamps(reader, entry.stamps) ||
      !reader.text(entry.manifest, SessionListingCache::kMaxDocumentBytes) ||
      !reader.number(hasMetadata) || hasMetadata > 1) {
    return false;
  }
  // Flag 0 means there is no metadata document; an empty document has flag 1 and a text of size 0,
  // so the two stay distinct.
  if (hasMetadata == 0) return true;
  entry.metadata.emplace();
  return reader.text(*entry.metadata, SessionListingCache::kMaxDocumentBytes);
}

// These are the limits readEntry applies. A longer text must not be written, since it would fail
// the decoding of the whole form, not just of its own record.
bool isKeepable(const std::string& key, const SessionListingCache::Documents& documents) {
  return key.size() <= kMaxKeyBytes &&
         documents.manifest.size() <= SessionListingCache::kMaxDocumentBytes &&
         (!documents.metadata ||
          documents.metadata->size() <= SessionListingCache::kMaxDocumentBytes);
}

}  // namespace

void SessionListingCache::makeKey(std::string& key, std::string_view workspace,
                                  std::string_view session) {
  key.assign(workspace);
  key += '/';
  key += session;
}

bool SessionListingCache::isSettled(const Stamps& stamps, int64_t listingStartNs) {
  // A session without "metadata.json" is settled too: the document's coming shows as a stamp.
  return isSettledFile(stamps.manifest, listingStartNs) &&
         (stamps.metadata.error == ENOENT || isSettledFile(stamps.metadata, listingStartNs));
}

SessionListingCache SessionListingCache::decode(std::string bytes) {
  SessionListingCache cache;
  // The entries are views into this string. Behind a pointer its characters stay in place when the
  // cache is moved, which a short string held directly would not ensure.
  cache.bytes_ = std::make_unique<const std::string>(std::move(bytes));
  std::string_view form = *cache.bytes_;
  uint64_t checksum = 0;
  if (form.size() > kMaxBytes || !form.starts_with(kMagic)) return {};
  form.remove_prefix(kMagic.size());
  // The temporary Reader advances its own copy of the view, so form must be moved past the
  // checksum by hand. After the 25 bytes of kMagic and these 8, the records start at byte 33.
  if (!Reader(form).number(checksum)) return {};
  form.remove_prefix(sizeof checksum);
  if (platform::fnv1a64(form) != checksum) return {};
  Reader reader(form);
  while (!reader.atEnd()) {
    Kept entry;
    // One bad record discards them all: the result is an empty cache, in which find meets no key.
    if (!readEntry(reader, entry)) return {};
    // Ascending keys, each once: what find's search relies on.
    if (!cache.entries_.empty() && cache.entries_.back().key >= entry.key) return {};
    cache.entries_.push_back(entry);
  }
  return cache;
}

const SessionListingCache::Kept* SessionListingCache::find(std::string_view key,
                                                          const Stamps& stamps) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const Kept& entry, std::string_view wanted) { return entry.key < wanted; });
  // The search gives the first key not below the wanted one, which may be another key. A right key
  // with changed stamps is a miss as well. The pointer is good only as long as this cache's
  // entries.
  if (found == entries_.end() || found->key != key || !(found->stamps == stamps)) return nullptr;
  return &*found;
}

std::optional<std::string> SessionListingCache::next(
    const std::vector<std::vector<Reading>>& readings) const {
  std::size_t kept = 0;
  std::size_t read = 0;
  for (const auto& part : readings) {
    for (const auto& reading : part) (reading.kept != nullptr ? kept : read) += 1;
  }
  // Equal counts with nothing read anew mean the stored form still fits. If 2 of 3 entries were
  // found and nothing else was read, a session has gone, and a form with 2 records is written.
  if (read == 0 && kept == entries_.size()) return std::nullopt;
  std::vector<Kept> records;
  records.reserve(kept + read);
  for (const auto& part : readings) {
    for (const auto& reading : part) {
      if (reading.kept != nullptr) {
        records.push_back(*reading.kept);
      } else if (reading.read && isKeepable(reading.key, *reading.read)) {
        const auto& documents = *reading.read;
        records.push_back(Kept{reading.key, documents.stamps, documents.manifest,
                               documents.metadata ? std::optional<std::string_view>(
                                                        *documents.metadata)
                                                  : std::nullopt});
      }
    }
  }
  // decode refuses keys that are out of order or repeated, so the records are sorted and doubles
  // dropped. Which of two equal keys survives is not fixed, as std::sort is not stable.
  std::sort(records.begin(), records.end(),
            [](const Kept& left, const Kept& right) { return left.key < right.key; });
  records.erase(std::unique(records.begin(), records.end(),
                            [](const Kept& left, const Kept& right) {
                              return left.key == right.key;
                            }),
                records.end());
  std::string body;
  Writer writer(body);
  for (const auto& record : records) {
    writer.text(record.key);
    writeStamps(writer, record.stamps);
    writer.text(record.manifest);
    writer.number(static_cast<uint8_t>(record.metadata ? 1 : 0));
    if (record.metadata) writer.text(*record.metadata);
  }
  // The checksum covers the body alone, just as decode computes it after cutting off the magic
  // line and the checksum. The form holds copies, so it does not depend on the views in records.
  std::string form(kMagic);
  Writer(form).number(platform::fnv1a64(body));
  form += body;
  return form;
}

}  // namespace brivel::agent
