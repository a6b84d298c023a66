#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file/file_stamp.hpp"

namespace brivel::agent {

/// What the last listing of a session library read of each session directory: the bytes of its
/// two documents, and the directory's stamp from before they were read. The library writes every
/// document by renaming a new file over the old one, which stamps the directory anew, so while a
/// directory's stamp is unchanged its documents are the bytes kept here; a listing of thousands
/// of sessions then asks the system one question per session instead of opening two files. Only
/// stamps older than the file system clock's coarse tick may be kept (see `isSettled`). A plain
/// value; its stored form carries a checksum, and a form that is damaged, cut short or of another
/// version reads as an empty cache.
class SessionListingCache {
 public:
  struct Documents {
    platform::FileStamp stamp;
    std::string manifest;
    std::optional<std::string> metadata;  // none when the session has no "metadata.json"

    bool operator==(const Documents&) const = default;
  };

  /// What a listing found of one settled session: its key, and the documents it read from their
  /// files (none when they were the ones kept here).
  struct Reading {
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

  /// The key of the session directory `session` in the workspace directory `workspace`.
  [[nodiscard]] static std::string key(std::string_view workspace, std::string_view session);
  /// True when a directory with `stamp` may be kept by a listing that began at
  /// `listingStartNs` (nanoseconds since the epoch): it was there, and it had last changed long
  /// enough before that a change since would show in its stamp.
  [[nodiscard]] static bool isSettled(const platform::FileStamp& stamp, int64_t listingStartNs);

  [[nodiscard]] static SessionListingCache decode(std::string_view bytes);
  [[nodiscard]] std::string encode() const;

  /// The documents kept for `key`, when its directory still has `stamp`.
  [[nodiscard]] const Documents* find(const std::string& key,
                                      const platform::FileStamp& stamp) const;
  /// Keeps `documents` for `key`, unless the key or a document is too large to keep.
  void insert(std::string key, Documents documents);
  /// The cache for the next listing, after one that made `readings`: the sessions listed now,
  /// each with the documents read or kept. None when that is this cache as it stands.
  [[nodiscard]] std::optional<SessionListingCache> next(std::vector<Reading> readings) &&;
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

  bool operator==(const SessionListingCache&) const = default;

 private:
  std::unordered_map<std::string, Documents> entries_;
};

}  // namespace brivel::agent
