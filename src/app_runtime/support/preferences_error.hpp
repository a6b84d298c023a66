#pragma once

#include <stdexcept>
#include <string>

namespace brivel::runtime {

/// A preferences document that could not be read or written. what() names the file and the
/// cause.
class PreferencesError final : public std::runtime_error {
 public:
  explicit PreferencesError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace brivel::runtime
