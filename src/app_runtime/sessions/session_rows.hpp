#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "app_runtime/sessions/session_info.hpp"

namespace brivel::runtime {

/// The session list as the store publishes it: one list of rows, made once for each change and
/// shared by everyone who keeps it or one of its rows, so that no reader copies thousands of
/// rows to hold on to them. Immutable; reads like a const vector and converts to one.
class SessionRows {
 public:
  using const_iterator = std::vector<SessionInfo>::const_iterator;

  SessionRows();
  explicit SessionRows(std::vector<SessionInfo> rows);

  operator const std::vector<SessionInfo>&() const noexcept {  // NOLINT: reads like a vector
    return *rows_;
  }
  [[nodiscard]] const std::vector<SessionInfo>& rows() const noexcept { return *rows_; }

  [[nodiscard]] const_iterator begin() const noexcept { return rows_->begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return rows_->end(); }
  [[nodiscard]] std::size_t size() const noexcept { return rows_->size(); }
  [[nodiscard]] bool empty() const noexcept { return rows_->empty(); }
  [[nodiscard]] const SessionInfo& operator[](std::size_t index) const { return (*rows_)[index]; }
  [[nodiscard]] const SessionInfo& at(std::size_t index) const { return rows_->at(index); }
  [[nodiscard]] const SessionInfo& front() const { return rows_->front(); }
  [[nodiscard]] const SessionInfo& back() const { return rows_->back(); }

  /// The row at `index`, kept alive with this list for as long as the pointer is held.
  [[nodiscard]] std::shared_ptr<const SessionInfo> share(std::size_t index) const;

 private:
  std::shared_ptr<const std::vector<SessionInfo>> rows_;
};

}  // namespace brivel::runtime
