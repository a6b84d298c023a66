#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace brivel::chat {

/// A UTF-8 text as an immutable value whose bytes its copies share: a copy costs a reference,
/// whatever the length, and so does a substring. Appending to a text that ends where the
/// longest text written into the shared bytes ends writes the piece after it in place, so a
/// text growing by small pieces (a streaming reply) costs about the piece per append;
/// appending to any other copy copies the bytes first. A copy never sees
/// what is appended to another. Any thread may read, copy and append; two appends to copies of
/// one text on different threads at once are safe (one of them copies).
class SharedText {
 public:
  SharedText() = default;
  // Implicit from any text, so that a value holding one is written as before.
  template <class Text>
    requires std::is_convertible_v<const Text&, std::string_view>
  SharedText(const Text& text)  // NOLINT(google-explicit-constructor)
      : SharedText(std::string_view(text), std::string_view()) {}

  /// This text followed by `piece`.
  [[nodiscard]] SharedText appending(std::string_view piece) const;
  /// The `length` bytes from `offset` (both clamped to this text), sharing this text's bytes.
  [[nodiscard]] SharedText substr(std::size_t offset, std::size_t length) const;

  /// Valid as long as this value, or a copy of it, lives.
  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  /// Byte by byte; copies of one text compare without looking at the bytes.
  friend bool operator==(const SharedText& left, const SharedText& right) noexcept;
  friend std::ostream& operator<<(std::ostream& stream, const SharedText& text);

 private:
  struct Buffer;

  SharedText(std::string_view text, std::string_view piece);
  SharedText(std::shared_ptr<Buffer> buffer, const char* data, std::size_t size);

  std::shared_ptr<Buffer> buffer_;
  // Into buffer_'s bytes, which never move while the buffer lives.
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brivel::chat
