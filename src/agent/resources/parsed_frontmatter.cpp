/*
 * Splits a text into an attribute block and a body. Line ends are unified first, so the delimiters
 * and the line loop need to look for line feeds only. Without an opening and a closing delimiter,
 * the whole normalised text is the body and the attributes stay empty.
 */
#include "agent/resources/parsed_frontmatter.hpp"

#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

std::string normalisedLineEnds(std::string_view text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\r') {
      normalised += text[index];
      continue;
    }
    normalised += '\n';
    // Skips the line feed of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" without an extra empty
    // line.
    if (index + 1 < text.size() && text[index + 1] == '\n') ++index;
  }
  return normalised;
}

JSONValue frontmatterValue(std::string_view value) {
  if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
    JSONValue::Array items;
    std::string_view inner = value.substr(1, value.size() - 2);
    while (true) {
      const auto comma = inner.find(',');
      const auto piece = inner.substr(0, comma);
      // Tested before trimming: "[a,,b]" gives two items, while "[a, ,b]" gives three, the middle
      // one empty. "[]" gives an empty list.
      if (!piece.empty())
        items.emplace_back(std::string(platform::trimHorizontalWhitespace(piece)));
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    return items;
  }
  if (platform::equalsIgnoringAsciiCase(value, "true")) return true;
  if (platform::equalsIgnoringAsciiCase(value, "false")) return false;
  return std::string(value);
}

}  // namespace

ParsedFrontmatter parseFrontmatter(std::string_view text) {
  std::string normalised = normalisedLineEnds(text);
  constexpr std::string_view kOpening = "---\n";
  constexpr std::string_view kClosing = "\n---\n";
  if (normalised.rfind(kOpening, 0) != 0) return {JSONValue::Object{}, std::move(normalised)};
  const auto closing = normalised.find(kClosing, kOpening.size());
  if (closing == std::string::npos) return {JSONValue::Object{}, std::move(normalised)};

  // A view into normalised, which must stay unchanged until the loop below is done; the body is a
  // separate copy.
  const std::string_view block =
      std::string_view(normalised).substr(kOpening.size(), closing - kOpening.size());
  std::string body = normalised.substr(closing + kClosing.size());
  // Drops a single empty line after the block; further ones belong to the body.
  if (!body.empty() && body.front() == '\n') body.erase(0, 1);

  JSONValue::Object attributes;
  std::string_view rest = block;
  while (true) {
    const auto lineEnd = rest.find('\n');
    const auto line = rest.substr(0, lineEnd);
    // Only the first colon splits, so "a: b:c" has the value "b:c".
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      const auto key = platform::trimHorizontalWhitespace(line.substr(0, colon));
      if (!key.empty()) {
        // A key that occurs again replaces the earlier value.
        attributes[std::string(key)] =
            frontmatterValue(platform::trimHorizontalWhitespace(line.substr(colon + 1)));
      }
    }
    if (lineEnd == std::string_view::npos) break;
    rest.remove_prefix(lineEnd + 1);
  }
  return {JSONValue(std::move(attributes)), std::move(body)};
}

}  // namespace brivel::agent
