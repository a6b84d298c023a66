/*
 * Checks the rules behind the session sidebar as plain function calls: paging, sorting, searching,
 * relative times, names, dialog texts and the final list of rows. Small builders make the
 * SessionInfo values. The section layout takes pointers to them, while the search hits and the row
 * builder take sessions that SidebarSession::prepare has given a shown and a searched title. The
 * tests share no state, and the table-driven ones name the failing case through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/relative_time.hpp"
#include "app/core/sidebar_dialog_texts.hpp"
#include "app/core/sidebar_row.hpp"
#include "app/core/sidebar_search.hpp"
#include "app/core/sidebar_selection.hpp"
#include "app/core/sidebar_session.hpp"
#include "app/core/sidebar_session_section_layout.hpp"
#include "app/core/workspace_display_name.hpp"

namespace brivel::app {
namespace {

using runtime::SessionInfo;

// A missing updatedAt makes an undated session. The title stays unset, so what is shown for the
// row comes from its id unless a test sets one.
SessionInfo row(std::string id, std::optional<int64_t> updatedAt, std::string cwd = "/w") {
  SessionInfo info;
  info.sessionId = std::move(id);
  info.cwd = std::move(cwd);
  info.updatedAt = updatedAt;
  return info;
}

// `count` unpinned sessions "s00", "s01", … with s00 the newest.
std::vector<SessionInfo> recent(int count) {
  std::vector<SessionInfo> rows;
  for (int index = 0; index < count; ++index) {
    char id[16];
    std::snprintf(id, sizeof id, "s%02d", index);
    // Each row is one millisecond-sized step older than the row before, so the vector is already
    // in sidebar order: s00 has 1,000,000 and s24 has 999,976.
    rows.push_back(row(id, 1'000'000 - index));
  }
  return rows;
}

// Combining accents that all attach to the letter before them, so any number of them still makes
// one visible character.
std::string repeatedMark(int count) {
  std::string marks;
  for (int index = 0; index < count; ++index) marks += "\u0301";
  return marks;
}

std::vector<std::string> ids(const std::vector<const SessionInfo*>& rows) {
  std::vector<std::string> result;
  for (const auto* info : rows) result.push_back(info->sessionId);
  return result;
}

// The pointers lead into the caller's vector, which must outlive them and must not grow meanwhile.
// The loop has to bind by reference, or they would point at a temporary copy.
std::vector<const SessionInfo*> pointers(const std::vector<SessionInfo>& rows) {
  std::vector<const SessionInfo*> result;
  for (const auto& info : rows) result.push_back(&info);
  return result;
}

// A page is 10 sessions, and a smaller request is raised to that. With 25 sessions and 20
// requested, 5 stay hidden and the next reveal offers min(10, 5) = 5. Collapsing is possible only
// once nothing is hidden and more than one page is showing, so exactly 10 sessions give false and
// 11 opened ones give true.
TEST(SidebarSessionSectionLayout, PagesTheRecentSessions) {
  struct Case {
    const char* name;
    int sessions;
    int requested;
    std::optional<std::string> active;
    // Index of the one session to mark as running, or -1 for none.
    int runningIndex;
    int visible;
    int hidden;
    int next;
    bool canCollapse;
  };
  const Case cases[] = {
      {"no sessions", 0, 10, std::nullopt, -1, 0, 0, 0, false},
      {"25, one page", 25, 10, std::nullopt, -1, 10, 15, 10, false},
      {"25, two pages", 25, 20, std::nullopt, -1, 20, 5, 5, false},
      {"25, all", 25, 30, std::nullopt, -1, 25, 0, 0, true},
      {"exactly one page", 10, 10, std::nullopt, -1, 10, 0, 0, false},
      {"one over a page", 11, 10, std::nullopt, -1, 10, 1, 1, false},
      {"one over a page, opened", 11, 20, std::nullopt, -1, 11, 0, 0, true},
      {"a request below a page", 25, 0, std::nullopt, -1, 10, 15, 10, false},
      {"the active 14th stays", 25, 10, std::string("s13"), -1, 11, 14, 10, false},
      {"a running 20th stays", 25, 10, std::nullopt, 19, 11, 14, 10, false},
      {"an unknown active id", 25, 10, std::string("nope"), -1, 10, 15, 10, false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto sessions = recent(item.sessions);
    if (item.runningIndex >= 0) sessions[static_cast<std::size_t>(item.runningIndex)].running = true;
    const auto layout =
        SidebarSessionSectionLayout::make(pointers(sessions), item.active, item.requested);
    EXPECT_TRUE(layout.pinned.empty());
    EXPECT_EQ(layout.visibleRecent.size(), static_cast<std::size_t>(item.visible));
    EXPECT_EQ(layout.hiddenRecentCount, item.hidden);
    EXPECT_EQ(layout.nextRevealCount, item.next);
    EXPECT_EQ(layout.canCollapse, item.canCollapse);
    // A session kept beyond the page comes last, at its own place.
    if (item.hidden == 14) {
      // The active case expects s13. The other case with 14 hidden has no active id, so the
      // fallback names its running session, index 19. Both show 10 + 1 rows, which leaves 25 - 11
      // = 14 hidden.
      EXPECT_EQ(layout.visibleRecent.back()->sessionId, item.active.value_or("s19"));
      EXPECT_EQ(layout.visibleRecent[9]->sessionId, "s09");
    }
  }
}

// Fourteen pinned sessions exceed a page of 10 and still all show. The active s03 is one of them,
// so it must not turn up among the recent ones as well.
TEST(SidebarSessionSectionLayout, PinnedSessionsAreNeverPaged) {
  auto sessions = recent(14);
  for (auto& info : sessions) info.pinned = true;
  // Added after the loop that pins, so this is the only recent session.
  sessions.push_back(row("late", 1));
  const auto layout = SidebarSessionSectionLayout::make(pointers(sessions), std::string("s03"), 10);
  EXPECT_EQ(layout.pinned.size(), 14U);
  // Compares addresses: the layout hands back the caller's own objects.
  EXPECT_EQ(layout.pinned.front(), &sessions[0]);
  EXPECT_EQ(ids(layout.visibleRecent), std::vector<std::string>{"late"});
  EXPECT_EQ(layout.hiddenRecentCount, 0);
  EXPECT_FALSE(layout.canCollapse);
}

// The function answers whether the first session goes strictly before the second, so a session is
// never before itself, as a standard sort requires. The last case spells the same accented letter
// in two ways. By bytes the first would be smaller (0x65 against 0xC3), so the expected false
// shows that ids are compared by canonical equivalence.
TEST(SidebarSessionSort, DatedNewestFirstThenById) {
  const struct {
    const char* name;
    SessionInfo first;
    SessionInfo second;
    bool isBefore;
  } cases[] = {
      {"newer first", row("b", 2), row("a", 1), true},
      {"older after", row("a", 1), row("b", 2), false},
      {"dated before undated", row("z", 1), row("a", std::nullopt), true},
      {"undated after dated", row("a", std::nullopt), row("z", 1), false},
      {"equal dates by id", row("a", 5), row("b", 5), true},
      {"equal dates, larger id", row("b", 5), row("a", 5), false},
      {"undated by id", row("a", std::nullopt), row("b", std::nullopt), true},
      {"itself", row("a", 5), row("a", 5), false},
      {"canonical ids equal", row("e\u0301", 5), row("\u00e9", 5), false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(sidebarSessionSort(item.first, item.second), item.isBefore);
  }
}

TEST(SidebarSearch, KeywordsSplitAtWhiteSpaceAndFoldCase) {
  EXPECT_EQ(SidebarSearch::keywords("  Fix\tLOGIN  page "),
            (std::vector<std::string>{"fix", "login", "page"}));
  // A no-break space and an em space split words just as a tab or newline does.
  EXPECT_EQ(SidebarSearch::keywords("a\u00a0b\u2003c\nD"),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(SidebarSearch::keywords(" \n\t ").empty());
  EXPECT_FALSE(SidebarSearch::isSearching(" \n\u2003 "));
  EXPECT_TRUE(SidebarSearch::isSearching(" x "));
  // A query of what draws nothing has no keyword and does not search.
  EXPECT_TRUE(SidebarSearch::keywords("\u200B \u2060\u200E\t\u00AD").empty());
  EXPECT_FALSE(SidebarSearch::isSearching("\u200B \u2060\u200E\t\u00AD"));
  EXPECT_TRUE(SidebarSearch::isSearching("\u200B x"));
  // Invisible characters vanish without splitting, so the word joiner leaves one keyword, "login".
  EXPECT_EQ(SidebarSearch::keywords("\u200BFix lo\u2060gin"), (std::vector<std::string>{"fix", "login"}));
}

// Keywords may be met separately, one by the title and another by the workspace name. Accents
// count, so "cafe" misses "Café", but the composed and combining spellings of the accent are
// equal, and folding turns the sharp s into "ss". In a long title a late word is searched only in
// its first 64 characters: after 60 letters, "needle" would end at 66 and is missed.
TEST(SidebarSearch, EveryKeywordInTheTitleOrTheWorkspaceName) {
  auto titled = [](std::optional<std::string> title) {
    // Ten digits, so an untitled row shows only the first eight: "01234567" is found and "89" is
    // not.
    auto info = row("0123456789", 1);
    info.title = std::move(title);
    return info;
  };
  const struct {
    const char* query;
    std::optional<std::string> title;
    const char* workspace;
    bool matches;
  } cases[] = {
      {"login page", "Login Page Redesign", "App", true},
      {"login page", "Page", "Login Service", true},
      {"login page", "Login", "App", false},
      {"LOGIN", "Login", "App", true},
      {"logi", "Login", "App", true},
      {"cafe", "Caf\u00e9", "App", false},
      {"cafe", "Cafe\u0301", "App", false},
      {"caf\u00e9", "Cafe\u0301 talk", "App", true},
      {"caf\u00e9 menu", "CAF\u00c9 MENU", "App", true},
      {"\u00fcber", "\u00dcBER uns", "App", true},
      {"01234567", std::nullopt, "App", true},
      {"89", std::nullopt, "App", false},
      {"home", "Anything", "Home", true},
      {"stra\u00dfe", "STRASSE", "App", true},
      {"", "Anything", "App", true},
      // A pasted page as a title: its first characters are read in order, its later words
      // each on its own, however far in; a word is read as far as its first 64 characters.
      {"needle", "needle " + std::string(1 << 20, 'x'), "App", true},
      {"needle", std::string(2000, 'x') + " needle", "App", true},
      {"NEEDLE", std::string(1 << 20, 'x') + "\u2003Needle\u00e9 " + std::string(1 << 20, 'y'),
       "App", true},
      {"needle", std::string(2000, 'x') + " " + std::string(60, 'y') + "needle", "App", false},
      {"x needle", std::string(2000, 'x') + " needle", "App", true},
      {"home", "e" + std::string(200'000, 'x'), "Home", true},
      {"tail", "e" + repeatedMark(100'000) + " tail", "App", true},
      // What draws nothing is left out of the query, the title and the name alike.
      {"lo\u200Bgin", "Login", "App", true},
      {"login", "Lo\u200Bgin", "App", true},
      {"lo\u2060gin", "Lo\u200Bgin", "App", true},
      {"co\u00ADoperate\u200E", "Cooperate", "App", true},
      {"lo\u0001gin", "Login", "App", true},
      {"web", "Anything", "We\u200Bb", true},
      {"we\u200Bb", "Anything", "Web", true},
      {"nee\u200Bdle", std::string(2000, 'x') + " needle", "App", true},
      {"\u200B", "Anything", "App", true},
      {"lo\u200Bgout", "Login", "App", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.query) + " in " + item.title.value_or("(untitled)"));
    // The query goes through keywords first, as matches expects folded words. An empty list asks
    // for nothing and so matches every session.
    EXPECT_EQ(SidebarSearch::matches(titled(item.title), item.workspace,
                                     SidebarSearch::keywords(item.query)),
              item.matches);
  }
}

// All rows but one have "fix" in the title, so the archived and deleted ones are missing from the
// hits because of their flags, not their text. The row dated 5 comes before the pinned one dated
// 1, though the pinned one is given first.
TEST(SidebarSearch, HitsLeaveHiddenSessionsOutAndFollowSidebarOrder) {
  auto archived = row("archived", 9, "/a");
  archived.title = "fix archived";
  archived.archived = true;
  auto deleted = row("deleted", 8, "/a");
  deleted.title = "fix deleted";
  deleted.deleted = true;
  auto pinned = row("pinned", 1, "/b");
  pinned.title = "fix pinned";
  pinned.pinned = true;
  auto newest = row("newest", 5, "/a");
  newest.title = "fix newest";
  auto other = row("other", 3, "/b");
  other.title = "unrelated";
  int asked = 0;
  const auto rows = SidebarSession::prepare(
      runtime::SessionRows(std::vector{pinned, archived, other, deleted, newest}));
  const auto hits = SidebarSearch::hits(rows, " FIX ", [&](const std::string& cwd) {
    // Counts the name lookups. Three visible rows lie in two folders, so the expected 2 means that
    // a folder's name is asked for once and then reused.
    ++asked;
    return cwd == "/a" ? std::string("Alpha") : "Beta";
  });
  ASSERT_EQ(hits.size(), 2U);
  EXPECT_EQ(hits[0].session.info->sessionId, "newest");
  EXPECT_EQ(hits[0].workspaceName, "Alpha");
  EXPECT_EQ(hits[1].session.info->sessionId, "pinned");
  // A hit shares the list's session; nothing of it is copied.
  EXPECT_EQ(hits[0].session.info, rows[4].info);
  EXPECT_EQ(asked, 2);
  // A blank query gives no hits at all, although an empty keyword list would match every row.
  EXPECT_TRUE(SidebarSearch::hits(rows, "  ", [](const std::string&) { return ""; }).empty());
}

// The second prepare call receives the first result and takes titles over by session, not by
// position: the kept row moves from index 0 to 2 and becomes pinned, yet its title object is the
// same. A changed title gets a new object.
TEST(SidebarSession, AChangedListPreparesOnlyTheTitlesThatChanged) {
  auto kept = row("kept", 2);
  kept.title = "Fix the build";
  auto renamed = row("renamed", 1);
  renamed.title = "Old name";
  auto untitled = row("0123456789", 3);
  // Held in a named variable because the test compares the address of a row inside it.
  const runtime::SessionRows listed(std::vector{kept, renamed, untitled});
  const auto before = SidebarSession::prepare(listed);
  EXPECT_EQ(before[1].info.get(), &listed[1]);  // the store's row itself, not a copy
  EXPECT_EQ(before[0].title().shown, "Fix the build");
  EXPECT_EQ(before[0].title().searched, "fix the build");
  EXPECT_EQ(before[2].title().shown, "01234567\u2026");

  renamed.title = "New Name";
  kept.pinned = true;
  auto added = row("added", 4);
  added.title = "Fix the build";
  const auto after = SidebarSession::prepare(
      runtime::SessionRows(std::vector{added, renamed, kept, untitled}), before);
  EXPECT_TRUE(after[2].info->pinned);
  EXPECT_EQ(&after[2].title(), &before[0].title());  // the same title, not prepared again
  EXPECT_EQ(&after[3].title(), &before[2].title());
  // Same session id but new text, so the old title must not be reused.
  EXPECT_NE(&after[1].title(), &before[1].title());
  EXPECT_EQ(after[1].title().shown, "New Name");
  EXPECT_EQ(after[1].title().searched, "new name");
  // Another session with the same text: only equal contents are required here, not a shared
  // object.
  EXPECT_EQ(after[0].title(), before[0].title());
}

// Words come out folded, in order of first appearance and joined by single spaces, so the repeated
// "fix the build" adds nothing.
TEST(SidebarSearch, IndexedWordsAreDistinctFoldedAndBounded) {
  EXPECT_EQ(SidebarSearch::indexedWords("Fix\tthe  BUILD fix the build\u00a0Caf\u00e9 "),
            "fix the build caf\u00e9");
  EXPECT_EQ(SidebarSearch::indexedWords(" \n "), "");
  // A word is cut to its first characters; the words stop before the bound is passed.
  EXPECT_EQ(SidebarSearch::indexedWords(std::string(100, 'a')),
            std::string(SidebarSearch::kMaxWordCharacters, 'a') + "\u2026");
  std::string many;
  // Five thousand distinct words overrun the byte limit, so the early ones must survive and the
  // last must be gone.
  for (int index = 0; index < 5000; ++index) many += "w" + std::to_string(index) + " ";
  const auto words = SidebarSearch::indexedWords(many);
  EXPECT_LE(words.size(), SidebarSearch::kMaxIndexedWordBytes);
  EXPECT_TRUE(words.starts_with("w0 w1 w2 "));
  EXPECT_EQ(words.find("w4999"), std::string::npos);
}

// Counts are rounded down and weeks are the largest unit: 119,000 ms is 1.98 minutes and reads "1m
// ago", and 400 days are 57.1 weeks and read "57w ago".
TEST(FormatRelativeTime, TruncatedCountsUpToWeeks) {
  constexpr int64_t kNow = 1'700'000'000'000;
  constexpr int64_t kDay = 86'400'000;
  const struct {
    int64_t elapsedMs;
    const char* text;
  } cases[] = {
      {0, "just now"},          {59'900, "just now"},      {60'000, "1m ago"},
      {119'000, "1m ago"},      {3'599'000, "59m ago"},    {3'600'000, "1h ago"},
      {86'399'000, "23h ago"},  {kDay, "1d ago"},          {604'799'000, "6d ago"},
      {604'800'000, "1w ago"},  {10 * kDay, "1w ago"},     {70 * kDay, "10w ago"},
      {400 * kDay, "57w ago"},  {-300'000, "just now"},    {-400 * kDay, "just now"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.elapsedMs);
    // A negative elapsed time puts the date after now; such future dates read "just now".
    EXPECT_EQ(formatRelativeTime(kNow - item.elapsedMs, kNow), item.text);
  }
  // Extreme dates give a harmless text instead of overflowing.
  EXPECT_EQ(formatRelativeTime(INT64_MAX, INT64_MIN), "just now");
  // The distance is 2^64 - 1 ms, more than a signed 64-bit difference can hold. Divided by
  // 604,800,000 ms a week and rounded down, it gives the number in the text.
  EXPECT_EQ(formatRelativeTime(INT64_MIN, INT64_MAX), "30500568904w ago");
}

// Converting a destination to a selection and back must lose nothing, even for a session with an
// empty id.
TEST(SidebarSelection, MapsToAndFromTheDestination) {
  for (const auto& destination :
       {AppDestination::welcome(), AppDestination::session(""), AppDestination::session("s-1")}) {
    EXPECT_EQ(SidebarSelection(destination).destination(), destination);
  }
  EXPECT_EQ(SidebarSelection(AppDestination::welcome()), SidebarSelection::newSession());
  EXPECT_EQ(SidebarSelection(AppDestination::session("a")), SidebarSelection::session("a"));
  EXPECT_NE(SidebarSelection::session("a"), SidebarSelection::session("b"));
  // An empty id still means a session, so it can't double as the marker for a new one.
  EXPECT_NE(SidebarSelection::session(""), SidebarSelection::newSession());
}

// The default name is the last path component with trailing slashes ignored, and a path of slashes
// only gives "/". "Home" needs the exact home path: with a slash added, the folder's own name is
// used instead.
TEST(WorkspaceDisplayName, DefaultNamesAndRenames) {
  const std::string home = "/Users/alex/brivel-workspace";
  const struct {
    const char* cwd;
    const char* name;
  } defaults[] = {
      {"/Users/alex/Projects/api", "api"}, {"/Users/alex/Projects/api/", "api"},
      {"/Users/alex/brivel-workspace", "Home"}, {"/Users/alex/brivel-workspace/", "brivel-workspace"},
      {"/", "/"}, {"//", "/"}, {"relative", "relative"}, {"a/b//", "b"},
  };
  for (const auto& item : defaults) {
    SCOPED_TRACE(item.cwd);
    EXPECT_EQ(WorkspaceDisplayName::defaultName(item.cwd, home), item.name);
  }
  // The path goes into the key as it is, dots included.
  EXPECT_EQ(WorkspaceDisplayName::preferenceKey("/Users/alex/my.app"),
            "workspace./Users/alex/my.app.displayName");
  const struct {
    const char* typed;
    const char* stored;
  } renames[] = {{"  Backend \n", "Backend"}, {"   ", ""}, {"api", ""}, {"Api", "Api"}};
  for (const auto& item : renames) {
    SCOPED_TRACE(item.typed);
    // The typed name is trimmed first. Blank text, or the folder's default name "api", is stored
    // as empty, so no custom name is kept. The comparison is case-sensitive, so "Api" is kept as a
    // real rename.
    EXPECT_EQ(WorkspaceDisplayName::storedNameForRename(item.typed, "/x/api", home), item.stored);
  }
}

// Archived and deleted sessions are part of the total, and the bracketed note appears only when
// there are some: one listed, one archived and one deleted give 3, with 2 in the note.
TEST(SidebarDialogTexts, TheRemovalCountsEverySessionItTakes) {
  auto listed = row("a", 1, "/a/web");
  auto archived = row("b", 1, "/a/web");
  archived.archived = true;
  auto deleted = row("c", 1, "/a/web");
  deleted.deleted = true;
  EXPECT_EQ(SidebarDialogTexts::removeWorkspaceMessage("web", {listed}),
            "This removes all 1 sessions in web from Brivel. Files in the folder will not be "
            "deleted.");
  EXPECT_EQ(SidebarDialogTexts::removeWorkspaceMessage("web", {listed, archived, deleted}),
            "This removes all 3 sessions in web (2 of them archived or deleted) from Brivel. "
            "Files in the folder will not be deleted.");
  EXPECT_EQ(SidebarDialogTexts::deleteSessionMessage("01234567\u2026"),
            "\"01234567\u2026\" can't be recovered after delete.");
  EXPECT_EQ(SidebarDialogTexts::showMoreLabel(3), "Show 3 more");
}

// The default workspace is second in the input but comes first in the list. It is collapsed and /b
// has only an archived session, so each of them gives just a header. In /a the page shows s00 to
// s09, the active s11 is kept as well, and s10 alone stays behind "Show 1 more".
TEST(SidebarRow, DefaultWorkspaceFirstAndSectionsFollowTheStore) {
  SidebarRow::Input input;
  input.defaultWorkspacePath = "/h/brivel-workspace";
  input.workspaces = {"/a", "/h/brivel-workspace", "/b"};
  auto sessions = recent(12);
  for (auto& info : sessions) info.cwd = "/a";
  auto hidden = row("hidden", 1, "/b");
  hidden.archived = true;
  sessions.push_back(hidden);
  const auto prepared = SidebarSession::prepare(runtime::SessionRows(sessions));
  input.sessions = prepared;
  input.workspaceName = [](const std::string& cwd) { return "name of " + cwd; };
  input.isExpanded = [](const std::string& cwd) { return cwd != "/h/brivel-workspace"; };
  input.requestedVisibleCount = [](const std::string&) { return 10; };
  input.activeSessionId = "s11";
  std::vector<std::string> lines;
  for (const auto& item : SidebarRow::build(input)) {
    // Each line begins with the numeric value of its kind, so reordering the enumerators changes
    // the expected text.
    lines.push_back(std::to_string(static_cast<int>(item.kind)) + " " + item.text +
                    (item.isActive ? " *" : ""));
  }
  std::vector<std::string> expected = {"1 name of /h/brivel-workspace", "1 name of /a"};
  for (int index = 0; index < 10; ++index) {
    // An untitled session gets the ellipsis even when its id is shorter than eight characters.
    expected.push_back("2 " + recent(12)[static_cast<std::size_t>(index)].sessionId + "\u2026");
  }
  expected.push_back("2 s11\u2026 *");
  expected.push_back("3 Show 1 more");
  expected.push_back("1 name of /b");
  EXPECT_EQ(lines, expected);

  // Without workspaces the list opens with the empty state, although sessions are still in the
  // input.
  input.workspaces.clear();
  EXPECT_EQ(SidebarRow::build(input).front().kind, SidebarRow::Kind::emptyState);
  // A query replaces the workspace list, so the result header and the no-results row appear even
  // with no workspaces.
  input.query = "nothing matches this";
  const auto results = SidebarRow::build(input);
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0].text, "Results (0)");
  EXPECT_EQ(results[1].kind, SidebarRow::Kind::noResults);
}

}  // namespace
}  // namespace brivel::app
