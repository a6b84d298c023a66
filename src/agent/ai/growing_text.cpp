/*
 * Extends a text in its shared buffer when this copy can claim the free end, and otherwise copies
 * it into a larger one.
 */
#include "agent/ai/growing_text.hpp"

#include <algorithm>
#include <cstring>

namespace brivel::agent {
namespace {

constexpr std::size_t kMinimumCapacity = 64;

}  // namespace

void GrowingText::append(std::string_view piece) {
  if (piece.empty()) return;
  const auto newLength = length_ + piece.size();
  if (storage_ && newLength <= storage_->capacity) {
    auto expected = length_;
    // Succeeds only while claimed equals this copy's length. If two copies of length 5 append, the
    // first moves it on, and the second fails and takes a new buffer.
    if (storage_->claimed.compare_exchange_strong(expected, newLength,
                                                  std::memory_order_acq_rel)) {
      std::memcpy(storage_->bytes.get() + length_, piece.data(), piece.size());
      length_ = newLength;
      return;
    }
  }
  const auto oldCapacity = storage_ ? storage_->capacity : 0;
  auto fresh = std::make_shared<Storage>(std::max({oldCapacity * 2, newLength, kMinimumCapacity}));
  if (length_ > 0) std::memcpy(fresh->bytes.get(), storage_->bytes.get(), length_);
  std::memcpy(fresh->bytes.get() + length_, piece.data(), piece.size());
  fresh->claimed.store(newLength, std::memory_order_relaxed);
  storage_ = std::move(fresh);
  length_ = newLength;
}

}  // namespace brivel::agent
