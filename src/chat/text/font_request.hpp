#pragma once

#include <string>

namespace brivel::chat {

/// The weight a font is asked for before any trait: bold (the emphasis trait) wins over it.
enum class FontWeight { regular, medium };

/// A font as the transcript's text asks for it; resolved to a real font only where text is laid
/// out. An empty family means the application's general font, or its fixed-pitch font when
/// `monospaced` is set. Sizes are logical pixels.
struct FontRequest {
  std::string family{};
  int pixelSize = 14;
  FontWeight weight = FontWeight::regular;
  bool bold = false;
  bool italic = false;
  bool monospaced = false;
  bool operator==(const FontRequest&) const = default;
};

}  // namespace brivel::chat
