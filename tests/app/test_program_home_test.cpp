#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

std::optional<std::string> contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// A file dialog keeps the folder it showed last in Qt's own settings file under the user's
// config folder: tests that open one leave the person's home as it was, and the history lands
// in the test program's home.
TEST(TestProgramHomeOfQt, AFileDialogKeepsItsHistoryOutOfThePersonsHome) {
  testing::ensureApplication();
  const auto* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const auto personsSettings = std::filesystem::path(account->pw_dir) / ".config/QtProject.conf";
  const auto before = contentOf(personsSettings);
  QTemporaryDir shown;
  ASSERT_TRUE(shown.isValid());
  {
    QFileDialog dialog(nullptr, "Choose images to attach", shown.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.reject();
  }
  EXPECT_EQ(contentOf(personsSettings), before) << personsSettings;
  const QSettings qtSettings(QSettings::UserScope, "QtProject");
  EXPECT_TRUE(qtSettings.fileName().startsWith(QDir::homePath() + "/.config/"))
      << qtSettings.fileName().toStdString();
  EXPECT_NE(QDir::homePath().toStdString(), std::string(account->pw_dir));
  EXPECT_TRUE(qtSettings.value("FileDialog/lastVisited").toString().contains(shown.path()))
      << qtSettings.value("FileDialog/lastVisited").toString().toStdString();
}

}  // namespace
}  // namespace brivel::app
