/*
 * Writes a string literal in one pass, copying bytes that need no escape in whole runs and
 * breaking a run only at a byte that does. Well-formed multi-byte characters are checked but stay
 * in the run. The first ill-formed one abandons the pass and has the JSON library write the whole
 * string instead.
 */
#include "platform/json_string_writer.hpp"

#include "platform/json_coding.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

// nlohmann's own escaping: the slow path, kept for ill-formed UTF-8, which it replaces with
// U+FFFD.
void appendStringReplacingIllFormed(std::string& out, std::string_view text, JsonSolidus solidus) {
  const auto dumped = dumpJson(Json(std::string(text)));
  for (const auto character : dumped) {
    if (character == '/' && solidus == JsonSolidus::escaped) out.push_back('\\');
    out.push_back(character);
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonSolidus solidus) {
  const auto start = out.size();
  const bool isSolidusEscaped = solidus == JsonSolidus::escaped;
  out.push_back('"');
  std::size_t runStart = 0;
  std::size_t index = 0;
  const auto flushRun = [&] { out.append(text.substr(runStart, index - runStart)); };
  while (index < text.size()) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x80) {
      const auto sequence = scanUtf8Sequence(text.substr(index));
      if (!sequence.isWellFormed) {
        // Drops the opening quote and the runs written so far, since the dump brings its own
        // quotes; what out held before the call stays.
        out.resize(start);
        appendStringReplacingIllFormed(out, text, solidus);
        return;
      }
      index += sequence.length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\' && (byte != '/' || !isSolidusEscaped)) {
      ++index;
      continue;
    }
    flushRun();
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr std::string_view kHexDigits = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4U]);
        out.push_back(kHexDigits[byte & 0xFU]);
      }
    }
    runStart = ++index;
  }
  flushRun();
  out.push_back('"');
}

}  // namespace brivel::platform
