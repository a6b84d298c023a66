/*
 * Builds the two errors for media that cannot be read back, pairing the kind that callers test
 * with a message naming the path.
 */
#include "agent/messages/stored_media_error.hpp"

#include <fmt/format.h>

namespace brivel::agent {

StoredMediaError StoredMediaError::unreadable(std::string_view path) {
  return {Kind::unreadable, fmt::format("The stored media in {} can no longer be read.", path)};
}

StoredMediaError StoredMediaError::corrupted(std::string_view path) {
  return {Kind::corrupted, fmt::format("The stored media in {} has been damaged.", path)};
}

}  // namespace brivel::agent
