// A long transcript scrolled from its newest row to its first and back through the real host,
// engine and list view: rows far from the viewport hold no layout, rows come near laid out before
// they are on screen, and a row laid out again keeps its height and draws the same glyphs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../model/timeline_test_support.hpp"
#include "../text/qt_application.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/rows/chat_row_store.hpp"
#include "chat/session/chat_host_view.hpp"
#include "paged_source.hpp"
#include "platform/channel.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::chat {
namespace {

using timeline_testing::entry;
using timeline_testing::prompted;
using timeline_testing::textCompleted;
using Live = platform::Channel<agent::AgentEventStreamItem>;

constexpr int kTurns = 150;
constexpr int kHostWidth = 520;
constexpr int kHeight = 420;

// Replies of a few shapes (prose, a list, a code block) so that rows differ in height.
std::string replyText(int turn) {
  const auto n = std::to_string(turn);
  const std::string prose =
      " The reasoning goes on for a while, so that the transcript outgrows the layout caches and "
      "a row that comes back is laid out anew rather than found again.";
  switch (turn % 3) {
    case 0:
      return "Reply " + n + ": the answer runs over a few lines with **bold** words and a `span`." +
             prose + prose + prose;
    case 1:
      return "Reply " + n + ":\n\n1. first step\n2. second step\n3. third step\n\n" + prose + prose;
    default:
      return "Reply " + n + ":\n\n```cpp\nint main() {\n  return " + n + ";\n}\n```";
  }
}

std::vector<agent::AgentEventEntry> history() {
  std::vector<agent::AgentEventEntry> entries;
  for (int turn = 0; turn < kTurns; ++turn) {
    const auto t = "t" + std::to_string(turn);
    entries.push_back(entry("p" + std::to_string(turn), prompted(t, {"Question " + t})));
    entries.push_back(
        entry("r" + std::to_string(turn), textCompleted(t, "c", "b", replyText(turn))));
    entries.push_back(entry("e" + std::to_string(turn), timeline_testing::turnEnded(t)));
  }
  return entries;
}

bool isRowUnloaded(const ChatRowSnapshot* row) {
  return row->content.getIf<RowContent::Unloaded>() != nullptr;
}

// Two layouts draw the same when their lines sit in the same boxes with the same glyph runs.
bool drawsTheSame(const TextLayout& left, const TextLayout& right) {
  if (!(left == right) || left.lines().size() != right.lines().size()) return false;
  for (std::size_t line = 0; line < left.lines().size(); ++line) {
    const auto& a = left.lines()[line];
    const auto& b = right.lines()[line];
    if (!(a == b) || a.origin != b.origin) return false;
    const bool hasRuns = a.glyphRuns != nullptr;
    if (hasRuns != (b.glyphRuns != nullptr)) return false;
    if (hasRuns && *a.glyphRuns != *b.glyphRuns) return false;
  }
  return left.decorations() == right.decorations();
}

class ChatHostResidencyTest : public ::testing::Test {
 protected:
  ChatHostResidencyTest() { testing::ensureApplication<QApplication>(); }

  ChatListView& list() { return host_->controller().listView(); }
  double viewportHeight() { return list().viewport()->height(); }

  /// Every row's height as first seen, and every text row's layout as first laid out.
  void checkRowsAgainstFirstSight() {
    for (const auto& row : list().rows()) {
      SCOPED_TRACE(row->id.raw());
      const auto [height, isNew] = heights_.emplace(row->id.raw(), row->heightValue);
      EXPECT_EQ(row->heightValue, height->second) << "a row laid out again keeps its height";
      if (isRowUnloaded(row.get())) unloaded_.emplace(row->id.raw());
      const auto* text = row->content.getIf<TextContent>();
      if (!text) continue;
      const auto [first, isFirst] = layouts_.emplace(row->id.raw(), text->textLayout);
      if (isFirst) continue;
      if (unloaded_.erase(std::string(row->id.raw())) > 0) ++relaidOut_;
      EXPECT_TRUE(drawsTheSame(first->second, text->textLayout))
          << "a row laid out again draws the same glyphs";
    }
  }

  /// The rows within `screens` viewport heights of the viewport; the others when `far`.
  std::vector<const ChatRowSnapshot*> rowsByDistance(double screens, bool far) {
    std::vector<const ChatRowSnapshot*> result;
    for (const auto& row : list().rows()) {
      const auto rect = list().rowRect(row->id);
      const double distance = std::max({0.0, -rect->bottom(), rect->top() - viewportHeight()});
      if ((distance > screens * viewportHeight()) == far) result.push_back(row.get());
    }
    return result;
  }

  /// Runs the GUI thread until the engine has laid out the rows within a screen and a half and
  /// released those more than a screen beyond where it releases them (the view reports its
  /// position a quarter screen at a time).
  void settle() {
    ASSERT_TRUE(main_.runUntil([&] {
      const auto near = rowsByDistance(1.5, false);
      const auto far = rowsByDistance(ChatRowStore::releaseScreens + 1, true);
      return !near.empty() && std::none_of(near.begin(), near.end(), isRowUnloaded) &&
             std::all_of(far.begin(), far.end(), isRowUnloaded);
    })) << "far rows kept their layouts or near ones were not laid out";
  }

  /// One screen further (up when `up`): the rows that come on screen are laid out already.
  void scrollOneScreen(bool up) {
    const double clip = list().clipMinY();
    list().scrollClip(up ? clip + viewportHeight() : clip - viewportHeight());
    for (const auto& id : list().visibleRowIDs()) {
      const auto found = std::find_if(list().rows().begin(), list().rows().end(),
                                      [&](const auto& row) { return row->id == id; });
      EXPECT_FALSE(isRowUnloaded(found->get()))
          << id.raw() << " was on screen before it was laid out";
    }
    settle();
    checkRowsAgainstFirstSight();
  }

  void shoot(const char* name) {
    const char* folder = std::getenv("BRIVEL_LIST_SHOTS");
    if (!folder) return;
    QDir().mkpath(folder);
    host_->grab().save(QDir(folder).filePath(name));
  }

  runtime::ManualMainQueue main_;
  std::optional<Live::Sender> sender_;  // keeps the live stream open
  std::unique_ptr<ChatHostView> host_;
  std::unordered_map<std::string, double> heights_;
  std::unordered_map<std::string, TextLayout> layouts_;
  std::unordered_set<std::string> unloaded_;
  int relaidOut_ = 0;
};

TEST_F(ChatHostResidencyTest, ScrollingToTheTopAndBackLaysRowsOutAheadAndReleasesFarOnes) {
  auto [sender, receiver] = Live::make();
  sender_ = sender;
  host_ = std::make_unique<ChatHostView>(
      testing::pagedSource(history(), std::make_shared<Live::Receiver>(std::move(receiver))),
      main_.executor());
  host_->resize(kHostWidth, kHeight);
  host_->show();
  settle();
  checkRowsAgainstFirstSight();

  const auto atTop = [&] { return list().clipMinY() + viewportHeight() >= list().contentHeight(); };
  // The marker of the history not yet read sits at the top until the page with its start comes.
  const auto showsEarlierMarker = [&] {
    return std::any_of(list().rows().begin(), list().rows().end(),
                       [](const auto& row) { return row->id == ChatRowID("hole-top"); });
  };
  int steps = 0;
  while (steps < 400) {
    if (atTop()) {
      // The rows above the first screen come in frames of their own, the marker last.
      const auto isTopOfHistory = [&] {
        return !showsEarlierMarker() && !host_->controller().hasRowsAbove();
      };
      if (isTopOfHistory()) break;
      // The earlier page is read on a thread of its own: at the top nothing else happens until
      // its rows come in above, or the marker goes with the history's start.
      ASSERT_TRUE(main_.runUntil([&] { return !atTop() || isTopOfHistory(); }))
          << "the earlier page never came";
      settle();
      checkRowsAgainstFirstSight();
      continue;
    }
    scrollOneScreen(true);
    ++steps;
  }
  ASSERT_FALSE(host_->controller().hasEarlier()) << "the whole history was paged in";
  // Every turn's prompt, reply and divider-free rows are in the list; most hold no layout.
  EXPECT_GE(list().rows().size(), 2u * kTurns);
  const auto loaded = std::count_if(list().rows().begin(), list().rows().end(),
                                    [](const auto& row) { return !isRowUnloaded(row.get()); });
  EXPECT_LT(loaded, static_cast<long>(list().rows().size() / 4));

  // Back down: the middle of the transcript is laid out again, as it was.
  for (int step = 0; step < steps / 2; ++step) scrollOneScreen(false);
  shoot("residency-scrolled-back.png");
  while (list().clipMinY() > 0) scrollOneScreen(false);
  shoot("residency-bottom-again.png");
  EXPECT_GT(relaidOut_, 50) << "rows that went far were laid out again on the way back";
}

}  // namespace
}  // namespace brivel::chat
