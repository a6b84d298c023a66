/*
 * Runs SidebarActions against a real session store to see what archiving a workspace does to the
 * folder list, the sessions and the destination on screen. The local variable shown plays the
 * window: the actions read it through one callback and change it through the other. The empty
 * folder goes first, so the populated one can be checked as untouched before it is archived too.
 */
#include "app/core/sidebar_actions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app_runtime/sessions/session_test_support.hpp"

namespace brivel::app {
namespace {

using runtime::session_testing::SessionFixture;

bool lists(const std::vector<std::string>& workspaces, const std::string& cwd) {
  return std::find(workspaces.begin(), workspaces.end(), cwd) != workspaces.end();
}

// Archiving a folder with no sessions forgets it and touches nothing else; a folder with
// sessions has them archived, and the window showing one leaves it.
TEST(SidebarActionsTest, ArchivingAWorkspaceWithoutSessionsOnlyForgetsIt) {
  SessionFixture fixture;
  const auto store =
      runtime::SessionStore::create(fixture.bindings(), fixture.main.executor(), fixture.models());
  const auto id = fixture.createStored().id;
  bool reloaded = false;
  // The reload reports back through its callback, so the test waits for that before it reads or
  // changes the store's lists.
  store->reload([&] { reloaded = true; });
  fixture.waitFor([&] { return reloaded; }, "the reload");
  const auto empty = (fixture.scratch.path() / "empty").string();
  std::filesystem::create_directories(empty);
  store->addWorkspace(empty);
  ASSERT_TRUE(lists(store->workspaces().value(), empty));

  auto shown = AppDestination::session(id);
  SidebarActions actions(
      store, [&] { return shown; }, [&](const AppDestination& to) { shown = to; });
  bool done = false;
  actions.archiveWorkspace(empty, [&] { done = true; });
  // There is no waitFor here, so the callback must have run before archiveWorkspace returned.
  EXPECT_TRUE(done) << "nothing to wait for";
  EXPECT_FALSE(lists(store->workspaces().value(), empty));
  EXPECT_EQ(shown, AppDestination::session(id));
  EXPECT_EQ(store->sessionIds(fixture.workspace.string()), std::set<std::string>{id});

  // Both archives report through this flag; left true, it would end the next wait at once.
  done = false;
  actions.archiveWorkspace(fixture.workspace.string(), [&] { done = true; });
  fixture.waitFor([&] { return done; }, "the archive");
  EXPECT_EQ(shown, AppDestination::welcome());
  const auto& rows = store->sessions().value();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& info) { return info.sessionId == id; });
  // An archived session keeps its row in the store, with only its flag changed.
  ASSERT_NE(row, rows.end());
  EXPECT_TRUE(row->archived);
}

}  // namespace
}  // namespace brivel::app
