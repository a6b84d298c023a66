// Pictures of the main window for a person to look at, written only when BRIVEL_APP_SHOTS names
// a folder; nothing here compares pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QVariantAnimation>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/app_status.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/windows/connection_diagnostics_popover.hpp"
#include "app/windows/artifact_side_sheet.hpp"
#include "app/windows/artifact_split_container.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/main_window_header_bar.hpp"
#include "app/platform/with_application.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"

namespace brivel::app {
namespace {

TEST(Screenshots, MainWindowStates) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";

  const std::string diff =
      "--- a/src/main.cpp\n+++ b/src/main.cpp\n@@ -1,5 +1,6 @@\n #include <cstdio>\n...\n"
      "-int main() { return 1; }\n+int main() {\n+  std::puts(\"hello\");\n+  return 0;\n+}\n";
  struct Size {
    const char* name;
    QSize size;
  };
  for (const auto& theme : testing::namedPalettes()) {
    QApplication::setPalette(theme.palette);
    QCoreApplication::processEvents();
    for (const auto& size : {Size{"1200x800", {1200, 800}}, Size{"720x480", {720, 480}}}) {
      AppStatus status;
      std::vector<std::string> workspaces = {DesktopWorkspaceDefaults::defaultWorkspacePath(),
                                             "/home/user/code/brivel",
                                             "/home/user/code/a-project-with-a-very-long-name/and/a/deep/path/inside/it"};
      MainWindowServices services;
      services.status = &status;
      services.workspaces = [&] { return workspaces; };
      MainWindow window(std::move(services), AppDestination::welcome());
      window.resize(size.size);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      const QString suffix = QString("-%1-%2").arg(size.name, theme.name);
      testing::saveScreenshot(window, folder, "welcome-starting" + suffix);
      status.ready.set(true);
      testing::saveScreenshot(window, folder, "welcome" + suffix);

      ConnectionDiagnosticSources inputs;
      inputs.sessionDiagnostics = {
          {agent::SessionLibraryDiagnosticSeverity::error, "read session manifest",
           "/home/user/.brivel/.sessions/2f1c/manifest.json", "The file ends in the middle of a value."},
          {agent::SessionLibraryDiagnosticSeverity::warning, "list sessions", "/home/user/.brivel/.sessions",
           "One folder could not be read."}};
      window.setDiagnosticInputs(inputs);
      window.headerBar()->togglePopover();
      QCoreApplication::processEvents();
      testing::saveScreenshot(window, folder, "diagnostics-banner" + suffix);
      testing::saveScreenshot(*window.headerBar()->popover(), folder, "diagnostics-popover" + suffix);
      window.headerBar()->togglePopover();
      window.setDiagnosticInputs({});

      window.showDestination(AppDestination::session("s-1"));
      window.presentArtifact({"tool-1", "edit src/main.cpp", std::string("11 lines · 241 B"), diff,
                              chat::ChatArtifactStyle::diff});
      auto* slide = window.splitContainer()->slide();
      slide->setCurrentTime(slide->duration());
      testing::saveScreenshot(window, folder, "side-sheet" + suffix);
      // The same diff with carriage-return line ends, as a Windows checkout gives it.
      std::string crlf;
      for (const char character : diff) crlf += character == '\n' ? std::string("\r\n") : std::string(1, character);
      window.presentArtifact({"tool-2", "edit src/main.cpp", std::string("CRLF line ends"), crlf,
                              chat::ChatArtifactStyle::diff});
      testing::saveScreenshot(window, folder, "side-sheet-crlf" + suffix);
      // A build log, then output no text engine can lay out whole: a letter under a run of
      // joined jamo, a minified line, control characters.
      // It opens with emoji: keycaps, a symbol, a flag joined with its selector, a heart.
      std::string log =
          "steps 1\uFE0F\u20E3 2\uFE0F\u20E3 #\u20E3 done \u2B50 \U0001F3F3\uFE0F\u200D\U0001F308 "
          "\u2764\uFE0F\n";
      for (int line = 1; line <= 40; ++line) {
        log += "[" + std::to_string(line) + "/40] Building CXX object src/module_" +
               std::to_string(line) + ".cpp.o\n";
      }
      window.presentArtifact(
          {"tool-3", "bash make", std::string("41 lines"), log, chat::ChatArtifactStyle::text});
      testing::saveScreenshot(window, folder, "side-sheet-output" + suffix);
      std::string hostile = "before the run\n\u1100";
      while (hostile.size() < 900'000) hostile += "\u1161";
      hostile += "\n\x1B[31mred\x1B[0m\x07 done\n";
      for (int piece = 0; piece < 20'000; ++piece) hostile += "{\"k\":[1,2,3]},";
      hostile += "\nafter the run\n";
      window.presentArtifact({"tool-4", "bash cat", std::string("hostile"), hostile,
                              chat::ChatArtifactStyle::text});
      testing::saveScreenshot(window, folder, "side-sheet-hostile" + suffix);
      // Shapes past the bounds, each at the line that says what is left out.
      std::string yes;
      for (int line = 0; line < 2 * 1024 * 1024; ++line) yes += "y\n";
      std::string progress = "fetching\r";
      for (int step = 0; progress.size() < 20 * 1024 * 1024; ++step) {
        progress += "downloading " + std::to_string(step % 100) + "% [=====>    ]\r";
      }
      std::string marks;
      while (marks.size() < 200'000) marks += "\u0301";
      std::string longDiff;
      for (int line = 0; longDiff.size() < 2 * 1024 * 1024; ++line) {
        longDiff += (line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ") + std::to_string(line) +
                    " return value;\n";
      }
      const struct {
        const char* name;
        std::string title;
        const std::string& content;
        chat::ChatArtifactStyle style;
      } shapes[] = {
          {"yes", "bash yes", yes, chat::ChatArtifactStyle::text},
          {"progress", "bash curl -o /tmp/a\nb\r\nc", progress, chat::ChatArtifactStyle::text},
          {"diff", "edit /tmp/e" + marks + "/end.txt", longDiff, chat::ChatArtifactStyle::diff},
      };
      int shape = 5;
      for (const auto& item : shapes) {
        window.presentArtifact({"tool-" + std::to_string(shape++), item.title, std::nullopt,
                                item.content, item.style});
        QCoreApplication::processEvents();
        auto* view = window.sideSheet()->textView();
        view->setTextCursor(view->document()->find("left out"));
        view->centerCursor();
        testing::saveScreenshot(window, folder,
                                QString("side-sheet-%1").arg(item.name) + suffix);
      }
    }
  }
  QApplication::setPalette(testing::lightPalette());
}

// The side sheet on long lines of each shape, at the top and paged down, in a window of its own.
TEST(Screenshots, SideSheetOfLongLines) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  const auto lines = [](std::string_view piece, std::string_view first) {
    std::string text;
    for (int line = 0; line < 20; ++line) {
      const char* kind = line % 3 == 0 ? "-" : line % 3 == 1 ? "+" : " ";
      std::string row = kind + std::string(first) + std::to_string(line) + " ";
      while (row.size() < 9'000) row += piece;
      text += row + "\n";
    }
    return text;
  };
  const struct {
    const char* name;
    std::string content;
    chat::ChatArtifactStyle style;
  } shapes[] = {
      {"families", lines("\U0001F468\u200D\U0001F469\u200D\U0001F467 ", "family "),
       chat::ChatArtifactStyle::text},
      {"emoji", lines("\U0001F600\U0001F44D\U0001F3FD ", "emoji "), chat::ChatArtifactStyle::text},
      {"mixed-emoji",
       lines("ab \U0001F600 \u2764\uFE0F \u2B50 \U0001F1EB\U0001F1F7 \u263A \u4E2D\u6587 "
             "\u05D0\u05D1 1\uFE0F\u20E3 ",
             "mixed "),
       chat::ChatArtifactStyle::text},
      {"both-directions", lines("ab \u05D0\u05D1 12 (x) ", "mixed "),
       chat::ChatArtifactStyle::text},
      {"arabic", lines("x = \"\u0628\u062A\u062B \u062C\u062D\"; ", "code "),
       chat::ChatArtifactStyle::text},
      {"ideographs", lines("\u4E2D\u6587\u5B57\u7B26", "cjk "), chat::ChatArtifactStyle::text},
      {"marks", lines("e\u0301\u0302 a\u0300\u0300\u0300 ", "marks "),
       chat::ChatArtifactStyle::text},
      {"diff", lines(" value = compute(row);", "line "), chat::ChatArtifactStyle::diff},
  };
  QApplication::setPalette(testing::lightPalette());
  ArtifactSideSheet sheet;
  sheet.resize(440, 520);
  sheet.show();
  int opened = 0;
  for (const auto& shape : shapes) {
    sheet.setArtifact(
        {"tool-" + std::to_string(opened++), shape.name, std::nullopt, shape.content, shape.style});
    QCoreApplication::processEvents();
    testing::saveScreenshot(sheet, folder, QString("sheet-lines-%1-top").arg(shape.name));
    sheet.textView()->setFocus();
    // A selection from within the first line over its next rows.
    auto selection = sheet.textView()->textCursor();
    selection.setPosition(40);
    selection.setPosition(400, QTextCursor::KeepAnchor);
    sheet.textView()->setTextCursor(selection);
    testing::saveScreenshot(sheet, folder, QString("sheet-lines-%1-selected").arg(shape.name));
    for (int page = 0; page < 5; ++page) QTest::keyClick(sheet.textView(), Qt::Key_PageDown);
    testing::saveScreenshot(sheet, folder, QString("sheet-lines-%1-scrolled").arg(shape.name));
  }
}

}  // namespace
}  // namespace brivel::app
