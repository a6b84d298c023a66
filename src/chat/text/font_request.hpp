#pragma once

#include <string>

namespace brivel::chat {

/// A font as the transcript's text asks for it; resolved to a real font only where text is laid
/// out. An empty family means the application's general font, or its fixed-pitch font when
/// `monospaced` is set. Sizes are logical pixels.
struct FontRequest {
  std::string family{};
  int pixelSize = 14;
  bool bold = false;
  bool italic = false;
  bool monospaced = false;
  bool operator==(const FontRequest&) const = default;
};

}  // namespace brivel::chat
