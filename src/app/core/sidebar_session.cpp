#include "app/core/sidebar_session.hpp"

#include <string_view>
#include <unordered_map>

namespace brivel::app {

std::vector<SidebarSession> SidebarSession::prepare(std::span<const runtime::SessionInfo> rows,
                                                    std::span<const SidebarSession> previous) {
  std::unordered_map<std::string_view, const SidebarSession*> previousById;
  previousById.reserve(previous.size());
  for (const auto& session : previous) previousById.emplace(session.info->sessionId, &session);
  std::vector<SidebarSession> prepared;
  prepared.reserve(rows.size());
  for (const auto& row : rows) {
    auto info = std::make_shared<const runtime::SessionInfo>(row);
    const auto found = previousById.find(row.sessionId);
    auto title = found != previousById.end() && found->second->info->title == row.title
                     ? found->second->title
                     : std::make_shared<const SidebarSessionTitle>(SidebarSessionTitle::of(row));
    prepared.push_back({std::move(info), std::move(title)});
  }
  return prepared;
}

}  // namespace brivel::app
