/*
 * Turns the store's rows into sidebar rows whose titles are prepared on first use, and carries
 * finished titles from one list to the next by session id.
 */
#include "app/core/sidebar_session.hpp"

#include <string_view>
#include <unordered_map>

namespace brivel::app {

const SidebarSessionTitle& SidebarSession::title() const {
  if (!title_) title_ = std::make_shared<const SidebarSessionTitle>(SidebarSessionTitle::of(*info));
  return *title_;
}

std::vector<SidebarSession> SidebarSession::prepare(const runtime::SessionRows& rows,
                                                    std::span<const SidebarSession> previous) {
  // The keys view ids held by the `previous` rows, so those must stay in place until this returns.
  std::unordered_map<std::string_view, const SidebarSession*> previousById;
  previousById.reserve(previous.size());
  for (const auto& session : previous) previousById.emplace(session.info->sessionId, &session);
  std::vector<SidebarSession> prepared(rows.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    auto& session = prepared[index];
    session.info = rows.share(index);
    const auto found = previousById.find(row.sessionId);
    if (found != previousById.end() && found->second->info->title == row.title) {
      // Still null if the earlier row was never asked for its title; this row then prepares its
      // own.
      session.title_ = found->second->title_;
    }
  }
  return prepared;
}

}  // namespace brivel::app
