#include "agent/messages/stored_media_bytes.hpp"

#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include "agent/messages/stored_media_error.hpp"
#include "platform/base64.hpp"

namespace brivel::agent {
namespace {

std::string readSlice(const StoredMediaBytes& stored) {
  const auto fail = [&] { return StoredMediaError::unreadable(stored.path.string()); };
  if (stored.offset > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max()) ||
      stored.length > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max())) {
    throw fail();
  }
  std::ifstream file(stored.path, std::ios::binary);
  if (!file) throw fail();
  std::string text(static_cast<std::size_t>(stored.length), '\0');
  file.seekg(static_cast<std::streamoff>(stored.offset));
  file.read(text.data(), static_cast<std::streamsize>(stored.length));
  if (!file || file.gcount() != static_cast<std::streamsize>(stored.length)) throw fail();
  return text;
}

}  // namespace

// Lines are only appended, so a text that no longer decodes to the size it had means the file
// was changed by other hands.
std::string StoredMediaBytes::readText() const {
  auto text = readSlice(*this);
  if (platform::decodedJsonBase64Size(text) != decodedSize) {
    throw StoredMediaError::corrupted(path.string());
  }
  // Checked above: every backslash escapes a "/".
  std::erase(text, '\\');
  return text;
}

std::vector<uint8_t> StoredMediaBytes::read() const {
  auto bytes = platform::decodeBase64(readText());
  if (!bytes) throw StoredMediaError::corrupted(path.string());
  return std::move(*bytes);
}

}  // namespace brivel::agent
