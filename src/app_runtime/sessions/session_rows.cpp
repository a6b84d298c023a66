/*
 * Wraps session rows in one shared constant vector, allocated even when there are none.
 */
#include "app_runtime/sessions/session_rows.hpp"

#include <utility>

namespace brivel::runtime {

SessionRows::SessionRows() : rows_(std::make_shared<const std::vector<SessionInfo>>()) {}

SessionRows::SessionRows(std::vector<SessionInfo> rows)
    : rows_(std::make_shared<const std::vector<SessionInfo>>(std::move(rows))) {}

std::shared_ptr<const SessionInfo> SessionRows::share(std::size_t index) const {
  // Aliases the list's ownership onto one row; at() throws when index is out of range.
  return {rows_, &rows_->at(index)};
}

}  // namespace brivel::runtime
