#include "app/settings/sessions_settings_view.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/shown_title.hpp"
#include "app/core/workspace_archive_group.hpp"
#include "app/platform/with_application.hpp"
#include "app_runtime/sessions/session_test_support.hpp"

namespace brivel::app {
namespace {

constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kHour = 3'600'000;

runtime::SessionInfo row(std::string id, bool archived, bool deleted = false,
                         std::optional<int64_t> archivedAt = std::nullopt,
                         std::optional<int64_t> messageCount = std::nullopt) {
  runtime::SessionInfo info;
  info.sessionId = std::move(id);
  info.cwd = "/w";
  info.archived = archived;
  info.deleted = deleted;
  info.archivedAt = archivedAt;
  info.messageCount = messageCount;
  return info;
}

TEST(WorkspaceArchiveGroup, MetadataLineShowsOnlyWhatIsKnown) {
  const struct {
    runtime::SessionInfo session;
    std::string line;
  } cases[] = {
      {row("a", true, false, kNow - 72 * kHour, 1), "Archived 3d ago \u00b7 1 message"},
      {row("b", true, false, kNow - 30'000, 0), "Archived just now \u00b7 0 messages"},
      {row("c", true, false, kNow + kHour, 2), "Archived just now \u00b7 2 messages"},
      {row("d", true, false, std::nullopt, 5), "5 messages"},
      {row("e", true, false, kNow - 2 * kHour, std::nullopt), "Archived 2h ago"},
      {row("f", true), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session.sessionId);
    EXPECT_EQ(archivedMetadataLine(c.session, kNow), c.line);
  }
}

TEST(WorkspaceArchiveGroup, CountsAndOrdersArchivedSessions) {
  auto webOld = row("w-old", true, false, kNow - 5 * kHour);
  webOld.cwd = "/a/web";
  auto webNew = row("w-new", true, false, kNow - kHour);
  webNew.cwd = "/a/web";
  auto webUndatedB = row("w-b", true);
  webUndatedB.cwd = "/a/web";
  auto webUndatedA = row("w-a", true);
  webUndatedA.cwd = "/a/web";
  auto api = row("api", true);
  api.cwd = "/b/Api";
  auto upper = row("upper", true);
  upper.cwd = "/A/WEB";
  const std::vector<runtime::SessionInfo> rows = {webUndatedB,
                                                  webOld,
                                                  row("active", false),
                                                  row("gone", true, true),
                                                  api,
                                                  webNew,
                                                  webUndatedA,
                                                  upper,
                                                  row("deleted-active", false, true)};
  EXPECT_EQ(activeSessionCount(rows), 1);
  const auto archived = archivedSessions(rows);
  ASSERT_EQ(archived.size(), 6U);
  EXPECT_EQ(archived[0].sessionId, "w-b") << "the store's order";

  const auto groups = groupByWorkspace(
      archived, [](const std::string& cwd) { return cwd.substr(cwd.rfind('/') + 1); },
      [](const std::string& first, const std::string& second) {
        return QString::fromStdString(first).compare(QString::fromStdString(second),
                                                     Qt::CaseInsensitive) < 0;
      });
  // "Api" sorts before "web" whatever the case; two folders differing only in case stay two.
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].cwd, "/b/Api");
  EXPECT_EQ((std::set<std::string>{groups[1].cwd, groups[2].cwd}),
            (std::set<std::string>{"/A/WEB", "/a/web"}));
  const auto& web = groups[1].cwd == "/a/web" ? groups[1] : groups[2];
  std::vector<std::string> order;
  for (const auto& session : web.sessions) order.push_back(session.sessionId);
  EXPECT_EQ(order, (std::vector<std::string>{"w-new", "w-old", "w-a", "w-b"}));
}

/// A session store over a scratch library, with sessions stored as the test says, and the
/// Sessions tab over it.
class SessionsSettingsViewTest : public ::testing::Test, public testing::WithApplication {
 protected:
  struct Stored {
    std::string cwd{};
    std::optional<std::string> title{};
    bool archived = false;
    bool deleted = false;
    std::optional<int64_t> archivedAt{};
    std::optional<int64_t> messageCount{};
  };

  std::string store(const Stored& wanted) {
    auto metadata =
        fixture_.library->create(agent::SessionCreateOptions{wanted.cwd, {}, {}, {}}).metadata;
    metadata.name = wanted.title;
    metadata.archived = wanted.archived;
    metadata.deleted = wanted.deleted;
    metadata.archivedAt = wanted.archivedAt;
    metadata.messageCount = wanted.messageCount;
    fixture_.library->updateMetadata(metadata);
    return metadata.id;
  }

  void load() {
    bool isDone = false;
    store_->reload([&] { isDone = true; });
    fixture_.waitFor([&] { return isDone; }, "the reload");
    view_ = std::make_unique<SessionsSettingsView>(
        SessionsSettingsServices{.store = store_,
                                 .preferences = nullptr,
                                 .defaultWorkspacePath = "/home/u/brivel-workspace",
                                 .now = [] { return kNow; }});
    view_->resize(620, 640);
    view_->show();
  }

  [[nodiscard]] QString text(const char* name) const {
    auto* label = view_->findChild<QLabel*>(name);
    return label == nullptr ? QStringLiteral("<none>") : label->text();
  }
  [[nodiscard]] std::vector<QString> texts(const char* name) const {
    std::vector<QString> found;
    for (auto* label : view_->findChildren<QLabel*>(name)) found.push_back(label->text());
    return found;
  }
  [[nodiscard]] QWidget* rowOf(const std::string& id) const {
    for (auto* row : view_->findChildren<QWidget*>("archivedRow")) {
      if (row->property("sessionId").toString().toStdString() == id) return row;
    }
    return nullptr;
  }
  static QPushButton* button(QWidget* parent, const QString& text) {
    for (auto* candidate : parent->findChildren<QPushButton*>()) {
      if (candidate->text() == text) return candidate;
    }
    return nullptr;
  }
  [[nodiscard]] agent::SessionMetadata stored(const std::string& id) const {
    for (const auto& metadata : fixture_.library->list({}).sessions) {
      if (metadata.id == id) return metadata;
    }
    ADD_FAILURE() << "no stored session " << id;
    return {};
  }
  void answer(const QString& buttonText) {
    auto* box = view_->confirmation();
    ASSERT_NE(box, nullptr);
    auto* chosen = button(box, buttonText);
    ASSERT_NE(chosen, nullptr) << buttonText.toStdString();
    QTest::mouseClick(chosen, Qt::LeftButton);
  }

  runtime::session_testing::SessionFixture fixture_;
  std::shared_ptr<runtime::SessionStore> store_ =
      runtime::SessionStore::create(fixture_.bindings(), fixture_.main.executor());
  std::unique_ptr<SessionsSettingsView> view_;
};

TEST_F(SessionsSettingsViewTest, ListsArchivedSessionsByWorkspaceWithWhatIsKnown) {
  store({.cwd = "/a/web",
         .title = "Dated",
         .archived = true,
         .archivedAt = kNow - 72 * kHour,
         .messageCount = 1});
  const auto untitled = store({.cwd = "/a/web", .archived = true});
  store({.cwd = "/b/Api",
         .title = "<b>bold</b>",
         .archived = true,
         .archivedAt = kNow - kHour,
         .messageCount = 0});
  store({.cwd = "/b/Api", .title = "Gone", .archived = true, .deleted = true});
  store({.cwd = "/c/x", .title = "Open one"});
  store({.cwd = "/d/y", .title = "Open two"});
  load();

  EXPECT_EQ(text("activeCount"), "2");
  EXPECT_EQ(text("archivedCount"), "3");
  EXPECT_EQ(texts("groupName"), (std::vector<QString>{"Api", "web"}));
  EXPECT_EQ(texts("groupCount"), (std::vector<QString>{"(1)", "(2)"}));
  EXPECT_EQ(texts("rowTitle"),
            (std::vector<QString>{"<b>bold</b>", "Dated",
                                  QString::fromStdString(untitled.substr(0, 8)) + "\u2026"}));
  for (auto* label : view_->findChildren<QLabel*>("rowTitle")) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // A session archived before the time and count were kept shows neither.
  EXPECT_EQ(texts("rowMetadata"), (std::vector<QString>{"Archived 1h ago \u00b7 0 messages",
                                                        "Archived 3d ago \u00b7 1 message"}));
  EXPECT_EQ(rowOf(untitled)->findChild<QLabel*>("rowMetadata"), nullptr);
  EXPECT_NE(view_->findChild<QPushButton*>("deleteAllArchived"), nullptr);
  EXPECT_EQ(view_->findChild<QWidget*>("emptyState"), nullptr);
}

TEST_F(SessionsSettingsViewTest, UnarchiveAndDeleteWriteThroughTheStore) {
  const auto first = store({.cwd = "/a/web", .title = "First", .archived = true});
  const auto second = store({.cwd = "/a/web", .title = "", .archived = true});
  const auto third = store({.cwd = "/b/api", .title = "Third", .archived = true});
  store({.cwd = "/c/x", .title = "Open"});
  load();

  QTest::mouseClick(button(rowOf(first), "Unarchive"), Qt::LeftButton);
  fixture_.waitFor([&] { return rowOf(first) == nullptr; }, "the unarchive");
  EXPECT_EQ(text("activeCount"), "2");
  EXPECT_EQ(text("archivedCount"), "2");
  EXPECT_FALSE(stored(first).archived);

  // A title set but empty is quoted as it is; cancelling changes nothing.
  QTest::mouseClick(button(rowOf(second), "Delete"), Qt::LeftButton);
  ASSERT_NE(view_->confirmation(), nullptr);
  EXPECT_EQ(view_->confirmation()->text(), "Delete this session?");
  EXPECT_EQ(view_->confirmation()->informativeText(), "\"\" can't be recovered after delete.");
  answer("Cancel");
  QCoreApplication::processEvents();
  EXPECT_FALSE(stored(second).deleted);
  EXPECT_NE(rowOf(second), nullptr);

  QTest::mouseClick(button(rowOf(third), "Delete"), Qt::LeftButton);
  EXPECT_EQ(view_->confirmation()->informativeText(), "\"Third\" can't be recovered after delete.");
  answer("Delete");
  fixture_.waitFor([&] { return rowOf(third) == nullptr; }, "the deletion");
  EXPECT_TRUE(stored(third).deleted);
  EXPECT_FALSE(stored(second).deleted);
  EXPECT_EQ(texts("groupName"), (std::vector<QString>{"web"})) << "an emptied group goes";
  EXPECT_EQ(text("archivedCount"), "1");

  QTest::mouseClick(view_->findChild<QPushButton*>("deleteAllArchived"), Qt::LeftButton);
  EXPECT_EQ(view_->confirmation()->informativeText(),
            "1 archived session can't be recovered after delete.");
  answer("Cancel");
}

// One letter under a hundred thousand marks: the row and the question lay out what a sidebar row
// shows, not the 200 KB stored.
TEST_F(SessionsSettingsViewTest, AHugeTitleIsBoundedInTheRowAndTheQuestion) {
  std::string marks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  const auto id = store({.cwd = "/a/web", .title = marks, .archived = true});
  load();
  const auto shown = QString::fromStdString(ShownTitle::of(marks));
  EXPECT_EQ(texts("rowTitle"), std::vector<QString>{shown});
  QTest::mouseClick(button(rowOf(id), "Delete"), Qt::LeftButton);
  ASSERT_NE(view_->confirmation(), nullptr);
  EXPECT_EQ(view_->confirmation()->informativeText(),
            "\"" + shown + "\" can't be recovered after delete.");
  view_->grab();
  answer("Cancel");
}

TEST_F(SessionsSettingsViewTest, DeleteAllDeletesEveryArchivedSessionAndShowsTheEmptyState) {
  std::vector<std::string> archived;
  archived.push_back(store({.cwd = "/a/web", .title = "One", .archived = true}));
  archived.push_back(store({.cwd = "/a/web", .title = "Two", .archived = true}));
  archived.push_back(store({.cwd = "/b/Api", .title = "Three", .archived = true}));
  const auto active = store({.cwd = "/b/Api", .title = "Open"});
  load();

  QTest::mouseClick(view_->findChild<QPushButton*>("deleteAllArchived"), Qt::LeftButton);
  ASSERT_NE(view_->confirmation(), nullptr);
  EXPECT_EQ(view_->confirmation()->text(), "Delete all archived sessions?");
  EXPECT_EQ(view_->confirmation()->informativeText(),
            "3 archived sessions can't be recovered after delete.");
  answer("Delete All");
  fixture_.waitFor([&] { return view_->findChild<QWidget*>("emptyState") != nullptr; },
                   "the empty state");
  for (const auto& id : archived) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(stored(id).deleted);
  }
  EXPECT_FALSE(stored(active).deleted);
  EXPECT_EQ(text("archivedCount"), "0");
  EXPECT_EQ(text("activeCount"), "1");
  EXPECT_EQ(view_->findChild<QPushButton*>("deleteAllArchived"), nullptr);
}

}  // namespace
}  // namespace brivel::app
