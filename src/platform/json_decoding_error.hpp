#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::platform {

/// A JSON document that does not have the form a reader expects. Carries the kind of mismatch,
/// the coding path from the document's root to the offending value ("messages[2].content"),
/// and a description. Thrown by the readers of json_coding.hpp; never crosses a thread.
class JsonDecodingError final : public std::runtime_error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  static JsonDecodingError typeMismatch(std::string description);
  static JsonDecodingError valueNotFound(std::string description);
  static JsonDecodingError keyNotFound(std::string_view key);
  static JsonDecodingError dataCorrupted(std::string description);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& codingPath() const noexcept { return codingPath_; }
  [[nodiscard]] const std::string& description() const noexcept { return description_; }

  /// The same error seen from one level further out: `component` is a member name, or an
  /// array position written as "[3]".
  [[nodiscard]] JsonDecodingError within(std::string_view component) const;

 private:
  JsonDecodingError(Kind kind, std::string codingPath, std::string description);

  Kind kind_;
  std::string codingPath_;
  std::string description_;
};

[[nodiscard]] std::string_view toString(JsonDecodingError::Kind kind);

/// A value that has no JSON form, such as a non-finite number. JSON has no NaN or infinity,
/// and writing null in their place would silently change stored data.
class JsonEncodingError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brivel::platform
