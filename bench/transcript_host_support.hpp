#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <string>

#include "app_runtime/sessions/session.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"
#include "stored_session.hpp"

namespace brivel::bench {

/// Runs the GUI thread's events, waiting for more, until `isDone` holds.
template <class IsDone>
void runUntil(const IsDone& isDone) {
  while (!isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

/// Whether the host's list holds the text row that starts with `start` (and shows it on
/// screen, if `isOnScreen`), once a frame has come.
inline bool showsRow(const chat::ChatHostView& host, const std::string& start, bool isOnScreen) {
  const auto& list = host.controller().listView();
  if (host.controller().latestFrameGeneration() == 0) return false;
  const auto visible = list.visibleRowIDs();
  return std::any_of(
      list.rows().begin(), list.rows().end(), [&](const chat::ChatRowSnapshotPtr& row) {
        const auto* text = row->content.getIf<chat::TextContent>();
        return text && text->plainText.starts_with(start) &&
               (!isOnScreen || std::find(visible.begin(), visible.end(), row->id) != visible.end());
      });
}

/// The app's live session over a stored one, started (its history folded), as the app starts
/// one before it makes a host over it.
inline std::shared_ptr<runtime::Session> startSession(const StoredSession& stored,
                                                      const runtime::MainExecutor& main) {
  auto session = runtime::Session::create(stored.bindings(), stored.metadata, main);
  session->start();
  runUntil([&] { return session->isStarted().value(); });
  return session;
}

}  // namespace brivel::bench
