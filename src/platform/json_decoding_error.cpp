/*
 * Builds the error that JSON readers throw, composing its message in the constructor from kind,
 * path and description. keyNotFound starts with the key as its path, the other factories with an
 * empty one. On the way outward, within returns a new error with a component put in front of the
 * path, so the message is composed again and agrees with codingPath_.
 */
#include "platform/json_decoding_error.hpp"

#include <fmt/format.h>

namespace brivel::platform {
namespace {

std::string describeDecodingError(JsonDecodingError::Kind kind, const std::string& path,
                     const std::string& description) {
  if (path.empty()) return fmt::format("{}: {}", toString(kind), description);
  return fmt::format("{} at {}: {}", toString(kind), path, description);
}

}  // namespace

// The base class is initialised before the members, so the message is built from both strings
// before they are moved away.
JsonDecodingError::JsonDecodingError(Kind kind, std::string codingPath, std::string description)
    : std::runtime_error(describeDecodingError(kind, codingPath, description)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      description_(std::move(description)) {}

JsonDecodingError JsonDecodingError::typeMismatch(std::string description) {
  return {Kind::typeMismatch, {}, std::move(description)};
}

JsonDecodingError JsonDecodingError::valueNotFound(std::string description) {
  return {Kind::valueNotFound, {}, std::move(description)};
}

JsonDecodingError JsonDecodingError::keyNotFound(std::string_view key) {
  return {Kind::keyNotFound, std::string(key),
          fmt::format("No value associated with key \"{}\".", key)};
}

JsonDecodingError JsonDecodingError::dataCorrupted(std::string description) {
  return {Kind::dataCorrupted, {}, std::move(description)};
}

JsonDecodingError JsonDecodingError::within(std::string_view component) const {
  std::string path(component);
  if (!codingPath_.empty()) {
    // A position gets no dot before it: "content" within "[2]" gives "[2].content", and that
    // within "messages" gives "messages[2].content".
    if (codingPath_.front() != '[') path += '.';
    path += codingPath_;
  }
  return {kind_, std::move(path), description_};
}

std::string_view toString(JsonDecodingError::Kind kind) {
  switch (kind) {
    case JsonDecodingError::Kind::typeMismatch:
      return "typeMismatch";
    case JsonDecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case JsonDecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case JsonDecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
  }
  return "unknown";
}

}  // namespace brivel::platform
