#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::platform {

/// Standard base64 (RFC 4648 alphabet, with padding).
[[nodiscard]] std::string encodeBase64(const std::vector<uint8_t>& bytes);
[[nodiscard]] std::string encodeBase64(std::string_view bytes);
/// The decoded bytes, or nullopt when the text is not valid padded standard base64.
[[nodiscard]] std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);
/// The size decodeBase64 would give for `text`, or nullopt when it would refuse it; checks the
/// text as strictly without decoding it.
[[nodiscard]] std::optional<std::size_t> decodedBase64Size(std::string_view text);
/// As decodedBase64Size, for base64 as it stands between the quotes of a JSON string whose
/// writer may escape "/" as "\/"; any other escape is refused.
[[nodiscard]] std::optional<std::size_t> decodedJsonBase64Size(std::string_view text);
/// The first bytes of base64 as decodedJsonBase64Size takes it, written into `out`; how many
/// were written. Decodes group by group until `out` has no room for another, the text ends or
/// a character is refused, and checks nothing past that: for a look at the start of long
/// data (an image's header) without walking or decoding all of it.
[[nodiscard]] std::size_t decodeJsonBase64Prefix(std::string_view text, std::span<uint8_t> out);
/// The bytes of base64url text (RFC 4648 section 5, as in JSON Web Tokens): "-" and "_" stand
/// for "+" and "/", and the padding may be left off. As strict as decodeBase64 otherwise, so a
/// length that leaves a remainder of 1 when divided by 4 gives nothing.
[[nodiscard]] std::optional<std::vector<uint8_t>> decodeBase64Url(std::string_view text);

}  // namespace brivel::platform
