#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brivel::testing {

/// A text shaped to make a layout, an editor or a clip cost as much as its length allows.
struct HostilePayload {
  std::string name;
  std::string text;
};

/// The hostile shapes a paste, a stored title, a tool call or a reply can carry, each `scale`
/// times a piece: one long user-perceived character (jamo joined without end), a letter under
/// combining marks, many short lines, lines ended by a lone carriage return, one long line, a
/// run of 400 zero-width characters before words, right-to-left text with direction controls, and
/// control characters. With the default scale each is about a megabyte or more, past every
/// bound the app keeps (and past the 32,767 units a line editor takes).
inline std::vector<HostilePayload> hostilePayloads(std::size_t scale = 100'000) {
  const auto repeated = [scale](std::string_view piece, std::string head = {}) {
    head.reserve(head.size() + piece.size() * scale);
    for (std::size_t index = 0; index < scale; ++index) head += piece;
    return head;
  };
  return {
      // Leading consonants, which the grapheme rules join however many there are.
      {"one long character (jamo)", repeated("\u1100")},
      {"combining marks", repeated("\u0301", "e")},
      {"many short lines", repeated("y\n")},
      {"lines ended by a carriage return", repeated("line\r")},
      {"one long line", repeated("word ")},
      // As a header or a title reads it: what draws nothing first, then words.
      {"zero-width run before a word", [&] {
         std::string text;
         for (int index = 0; index < 400; ++index) text += "\u200B";
         return repeated(" word", text + "visible");
       }()},
      {"right-to-left text", repeated("\u202E\u05E9\u05DC\u05D5\u05DD \u202C")},
      {"control characters", repeated("\x01\x07\x1B[31m")},
  };
}

}  // namespace brivel::testing
