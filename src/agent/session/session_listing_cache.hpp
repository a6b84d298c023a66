#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_stamp.hpp"

namespace brivel::agent {

/// What the last listing of a session library read of each session directory: the bytes of its
/// two documents, and each document's stamp from before it was read. A document is rewritten in
/// place or replaced, created or removed only with a new stamp of its own, so while both stamps
/// are unchanged its documents are the bytes kept here; a listing of thousands of sessions then
/// asks the system two questions per session instead of opening two files. Only stamps older
/// than the file system clock's coarse tick may be kept (see `isSettled`).
///
/// It is read-only and refers into the one block of its stored form, so taking it costs no
/// allocation per session; that form carries a checksum, and one that is damaged, cut short,
/// out of order or of another version reads as an empty cache. Move-only.
class SessionListingCache {
 public:
  /// The two documents' stamps: "manifest.json", then "metadata.json" (whose stamp holds ENOENT
  /// while the session has none).
  struct Stamps {
    platform::FileStamp manifest;
    platform::FileStamp metadata;

    bool operator==(const Stamps&) const = default;
  };
  /// Documents a listing read from their files.
  struct Documents {
    Stamps stamps;
    std::string manifest;
    std::optional<std::string> metadata;  // none when the session has no "metadata.json"
  };
  /// Documents as the cache keeps them.
  struct Kept {
    std::string_view key;
    Stamps stamps;
    std::string_view manifest;
    std::optional<std::string_view> metadata;
  };
  /// What a listing found of one settled session: the documents this cache kept, or its key
  /// and the documents it read from their files.
  struct Reading {
    const Kept* kept = nullptr;
    std::string key;
    std::optional<Documents> read;
  };

  /// The cache's file, directly in the library's root: a file, so no listing takes it for a
  /// workspace.
  static constexpr std::string_view kFileName = ".listing-cache";
  /// A larger stored form is neither written nor read.
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  /// Documents larger than this are read from their files each time.
  static constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 10;

  /// Appends to `key` (cleared first) the key of the session directory `session` in the
  /// workspace directory `workspace`.
  static void makeKey(std::string& key, std::string_view workspace, std::string_view session);
  /// True when documents with `stamps` may be kept by a listing that began at `listingStartNs`
  /// (nanoseconds since the epoch): the manifest was there, the metadata document was there or
  /// plainly absent, and each had last changed long enough before that a change since would
  /// show in its stamp.
  [[nodiscard]] static bool isSettled(const Stamps& stamps, int64_t listingStartNs);

  SessionListingCache() = default;
  /// The cache a stored form holds.
  [[nodiscard]] static SessionListingCache decode(std::string bytes);

  /// The documents kept for `key`, when they still have `stamps`.
  [[nodiscard]] const Kept* find(std::string_view key, const Stamps& stamps) const;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

  /// The stored form of the cache for the next listing, after one that made `readings` (in
  /// parts, as its threads made them): the sessions listed now, each with the documents kept or
  /// read, but for a key or document too large to keep. None when that is this cache as it
  /// stands.
  [[nodiscard]] std::optional<std::string> next(
      const std::vector<std::vector<Reading>>& readings) const;

 private:
  std::unique_ptr<const std::string> bytes_;
  std::vector<Kept> entries_;  // ascending by key, viewing into bytes_
};

}  // namespace brivel::agent
