#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace brivel::runtime {

/// A value that the views bind to: the current value plus observers told of each change.
/// Confined to the main thread, like the services that own it; not thread-safe.
///
/// Observers run synchronously inside set() or publish(), in the order they subscribed, and
/// may read the value, set it again, subscribe or unsubscribe (an observer unsubscribed during
/// a delivery is not called by the rest of it).
template <class T>
class Observable {
 public:
  using Observer = std::function<void(const T& value)>;
  using Token = std::uint64_t;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}

  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  [[nodiscard]] const T& value() const noexcept { return value_; }

  /// Stores `value` and tells the observers only when it differs from the value held.
  void set(T value) {
    if (value == value_) return;
    publish(std::move(value));
  }

  /// Stores `value` and tells the observers even when it equals the value held, for state
  /// whose every store is an event of its own.
  void publish(T value) {
    value_ = std::move(value);
    std::vector<Token> tokens;
    tokens.reserve(observers_.size());
    for (const auto& entry : observers_) tokens.push_back(entry.first);
    for (const auto token : tokens) {
      const auto found = observers_.find(token);
      if (found == observers_.end()) continue;
      // A copy keeps the observer alive should it unsubscribe itself while running.
      const auto observer = found->second;
      (*observer)(value_);
    }
  }

  /// Adds an observer; the token removes it again.
  [[nodiscard]] Token subscribe(Observer observer) const {
    const auto token = nextToken_++;
    observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
    return token;
  }

  /// Removes the observer of `token`; an unknown token is ignored.
  void unsubscribe(Token token) const { observers_.erase(token); }

 private:
  T value_{};
  // Subscribing leaves the value alone, so views subscribe through the const reference their
  // service hands out; only the owner may set.
  mutable std::map<Token, std::shared_ptr<Observer>> observers_;
  mutable Token nextToken_ = 1;
};

}  // namespace brivel::runtime
