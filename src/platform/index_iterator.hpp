#pragma once

#include <cstddef>
#include <iterator>

namespace brivel::platform {

/// A forward iterator over a container that is read by position (`container[index]`), for
/// containers whose elements are not laid out in one array.
template <typename Container, typename Value>
class IndexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = const Value&;

  IndexIterator() = default;
  IndexIterator(const Container* container, std::size_t index)
      : container_(container), index_(index) {}
  reference operator*() const { return (*container_)[index_]; }
  pointer operator->() const { return &(*container_)[index_]; }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  IndexIterator operator++(int) {
    auto before = *this;
    ++index_;
    return before;
  }
  bool operator==(const IndexIterator&) const = default;

 private:
  const Container* container_ = nullptr;
  std::size_t index_ = 0;
};

}  // namespace brivel::platform
