#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// Feeds the fields of a value into one hash, in order, for the transcript's hashable values:
/// values that are equal field by field, fed in the same order, hash alike. A case number goes
/// first for a value with cases; an optional feeds its presence before its value, a list its
/// length before its elements. Hashes serve within one run only and are never stored.
class ChatHasher {
 public:
  ChatHasher& combine(std::string_view text) noexcept {
    // The length and both ends: a long reply or tool output costs no more to hash than a short
    // one, and equal texts still hash alike.
    mix(text.size());
    if (text.size() <= 2 * kTextEndBytes) {
      mix(std::hash<std::string_view>{}(text));
    } else {
      mix(std::hash<std::string_view>{}(text.substr(0, kTextEndBytes)));
      mix(std::hash<std::string_view>{}(text.substr(text.size() - kTextEndBytes)));
    }
    return *this;
  }
  template <class T>
    requires std::is_same_v<T, SharedText>
  ChatHasher& combine(const T& text) noexcept {
    return combine(text.view());
  }
  template <class T>
    requires(!std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, SharedText>)
  ChatHasher& combine(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  template <class T>
  ChatHasher& combine(const std::optional<T>& value) {
    mix(value.has_value() ? 1 : 0);
    if (value) combine(*value);
    return *this;
  }
  template <class T>
  ChatHasher& combine(const std::vector<T>& values) {
    mix(values.size());
    for (const auto& value : values) combine(value);
    return *this;
  }

  [[nodiscard]] std::size_t finish() const noexcept { return seed_; }

 private:
  static constexpr std::size_t kTextEndBytes = 256;

  void mix(std::size_t value) noexcept {
    seed_ ^= value + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) + (seed_ << 6) + (seed_ >> 2);
  }

  std::size_t seed_ = 0;
};

}  // namespace brivel::chat
