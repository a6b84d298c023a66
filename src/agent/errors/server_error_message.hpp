#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The most user-perceived characters of a vendor's message that an error text shows.
inline constexpr std::size_t kMaxServerErrorMessageGraphemes = 200;
/// The most bytes of it: one character may carry any number of combining marks.
inline constexpr std::size_t kMaxServerErrorMessageBytes = 800;

/// The vendor's own explanation inside the body of an unsuccessful reply, fit to show the
/// person as one line of plain text: from a JSON body its "error.message", "message", or string
/// "error" or "detail" (a "message" also from a body cut short); a body that is no JSON and
/// no markup is taken whole (a stream's error message, a proxy's one-line answer). Control and
/// bidirectional formatting characters become spaces, runs of white space one space, bytes
/// that are not UTF-8 U+FFFD, and a text longer than kMaxServerErrorMessageGraphemes or
/// kMaxServerErrorMessageBytes is cut there and ends in "…". Nothing for an empty body, an HTML page or JSON without a message.
[[nodiscard]] std::optional<std::string> serverErrorMessage(std::string_view body);

}  // namespace brivel::agent
