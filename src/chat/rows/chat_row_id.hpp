#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace brivel::chat {

/// The identity of one transcript row, derived from its plan alone, so that a row keeps it while
/// what it shows changes. The row store matches plans to rows by it; the view names rows by it in
/// scroll anchors, selections and actions. Never parsed, stored or sent.
///
/// An immutable text compared byte for byte, whose copies share its bytes: every row of a long
/// transcript keeps its id in the store's index and in each snapshot of it (a row far from the
/// viewport gets a new one when it lets its layout go), and a copy of the text in each added up
/// to megabytes over the rows of ten open transcripts. Any thread may read and copy it.
class ChatRowID {
 public:
  ChatRowID() = default;
  /// Any text, the empty text included, unchanged.
  explicit ChatRowID(std::string_view raw);
  ChatRowID(const ChatRowID&) = default;
  ChatRowID& operator=(const ChatRowID&) = default;
  /// A moved-from id is the empty one, as a moved-from text is.
  ChatRowID(ChatRowID&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  ChatRowID& operator=(ChatRowID&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~ChatRowID() = default;

  /// Valid as long as this id, or a copy of it, lives.
  [[nodiscard]] std::string_view raw() const noexcept { return {bytes_.get(), size_}; }

  /// Copies of one id compare without looking at the bytes.
  friend bool operator==(const ChatRowID& left, const ChatRowID& right) noexcept {
    return left.size_ == right.size_ && (left.bytes_ == right.bytes_ || left.raw() == right.raw());
  }

 private:
  std::shared_ptr<const char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace brivel::chat

/// Hash of the text alone, consistent with equality.
template <>
struct std::hash<brivel::chat::ChatRowID> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatRowID& id) const noexcept {
    return std::hash<std::string_view>{}(id.raw());
  }
};
