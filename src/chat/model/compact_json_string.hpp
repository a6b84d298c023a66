#pragma once

#include <string>

namespace brivel::agent {
class JSONValue;
}

namespace brivel::chat {

/// A tool call's final arguments as the transcript shows them: JSON without white space, the
/// members of every object in ascending byte order of their keys, "/" and non-ASCII text
/// unescaped, numbers in their shortest form that reads back the same (a whole double without
/// a fraction). The empty text when the value cannot be written: a number that is not finite,
/// or text that is not UTF-8.
[[nodiscard]] std::string compactJSONString(const agent::JSONValue& value);

}  // namespace brivel::chat
