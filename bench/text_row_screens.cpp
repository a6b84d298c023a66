// Writes PNGs of text rows for a person to look at: prose, headings and lists, code, a table,
// CJK, emoji, joined emoji and emoji sequences, keycaps, a prompt of lines, a script no font
// covers, a long unbroken word, a link and a quote nested 70 deep, each at a narrow and a wide
// width.
// Usage: text_row_screens [OUTPUT_DIRECTORY]   (default /tmp/text-row-screens)
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chat/markdown/text_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/text_item_view.hpp"

namespace {

using namespace brivel::chat;

// Appends `piece` a whole `count` times, so `count` is a number of copies and not a length in
// bytes. A count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Each pair is a sample's name and its markdown. The name is used twice in main: it becomes part
// of the PNG's file name, and the filter for the user role compares against it, so a renamed
// sample must be renamed there too. The table is built before main runs, when no QApplication
// exists yet, so its initialisers may use plain strings but no Qt fonts or widgets.
const std::vector<std::pair<std::string, std::string>> kSamples = {
    {"prose", "Brivel lays out **markdown** replies with *emphasis*, `inline code` and "
              "~~strikethrough~~ on its engine thread, then draws them here.\n\nA second paragraph "
              "follows after the paragraph spacing.\n\n> A quote with one paragraph.\n>\n> And a second one.\n\n---\n\nAfter the rule."},
    {"headings_lists", "# Heading one\n## Heading two\n### Heading three\n\n- first item\n- second item\n  - nested item\n\n"
                       "3. three\n4. four\n5. five"},
    {"code", "Before the block:\n\n```cpp\nint main() {\n  return 0;  // a comment that is long enough to wrap at the narrow width\n}\n```\n\nAfter the block."},
    {"table", "| Name | Size | Notes |\n|:---|---:|:---:|\n| alpha | 12 | first |\n| beta | 3400 | a longer note that wraps |\n| gamma | 5 | |"},
    {"cjk", "中文段落：排版测试，包括标点符号。日本語のテキストも含みます。한국어 문장도 있습니다。"},
    {"emoji", "Emoji 😀🎉👍🏽 inline with text, and a flag 🇩🇪 and a family 👨‍👩‍👧."},
    {"joined_emoji", "Joined: " + [] {
       std::string text;
       // A joiner follows every emoji, the last one included, and no space comes between them, so
       // the whole run of 80 offers no ordinary place to break a line.
       for (int i = 0; i < 80; ++i) text += "\U0001F600\u200D";
       text += "\n\nFamilies: ";
       // Joiners stand only inside a family: four emoji and three joiners, then the next family
       // starts directly. The 30 families therefore stay separate clusters, unlike the single
       // chain above.
       for (int i = 0; i < 30; ++i) text += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
       return text;
     }()},
    {"joined_sequences", "Technologist \U0001F469\u200D\U0001F4BB, rainbow flag \U0001F3F3\uFE0F\u200D\U0001F308, "
                         "holding hands \U0001F9D1\u200D\U0001F91D\u200D\U0001F9D1, kiss "
                         "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468, health worker "
                         "\U0001F9D1\U0001F3FD\u200D\u2695\uFE0F, families \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                         "\U0001F46A, and in a line of CJK: \u4E2D\u6587 \U0001F469\u200D\u2764\uFE0F\u200D\U0001F468."},
    {"keycaps", "Keycaps 1\uFE0F\u20E3 #\uFE0F\u20E3 *\uFE0F\u20E3 and 7\u20E3 without the selector; "
                "symbols \u2B50 \u2615 \u26A1 \u00A9\uFE0F, a heart on fire \u2764\u200D\U0001F525 and "
                "a face asked as text \U0001F600\uFE0E."},
    {"prompt_lines", "Here is the log:\n12:00:01 start\n12:00:02 connect to the database\n"
                     "12:00:03 error: timed out\n\nWhat went wrong? Check `config.toml` too."},
    {"uncovered_script", "Thaana, which no installed font covers: \u0780\u0781\u0782 and back to Latin."},
    {"long_word", "Averyveryverylongunbrokenwordwithoutanyspacesthatmustbreakanywhereinsteadofoverflowingtherow end."},
    {"link", "Open [the documentation](https://example.org/docs) or visit https://example.com/path?q=1 directly."},
    {"deep_quote", "Before the quote.\n\n" + repeated("> ", 70) +
                       "Quoted seventy deep, past the renderer's nesting limit,\nwith lazy lines that join "
                       "the paragraph\nand never repeat the markers.\n" +
                       repeated("> ", 70) + "\n" + repeated("> ", 70) + "A second paragraph.\n" +
                       repeated("> ", 70) + "- an item\n" + repeated("> ", 70) + "- another\n\nAfter the quote."},
};

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the default must be in the
  // environment before that. A value the caller has set is kept, for example to run on a real
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/text-row-screens");
  QDir().mkpath(directory);
  TextLayoutCache cache;
  for (const int viewWidth : {400, 800}) {
    for (const auto& [name, markdown] : kSamples) {
      for (const auto role : {ChatRole::assistant, ChatRole::user}) {
        // The assistant role draws all 14 samples, the user role only these four. Over two widths
        // that makes 28 + 8 = 36 images.
        if (role == ChatRole::user && name != "prose" && name != "cjk" && name != "prompt_lines" &&
            name != "code") {
          continue;
        }
        const double column = ChatTheme::Layout::columnWidth(viewWidth);
        // The text is measured at the column's width, not the view's. The result supplies both the
        // height the view is sized to and the content it is bound to, so measuring has to come
        // first.
        const auto measured = TextRowLayout::measure(role, markdown, TextContentStyle::body(), false, column, cache);
        TextItemView view;
        // Widget sizes are whole pixels; rounding up keeps the last line from being cut, so a
        // height of 120.2 gives 121.
        view.resize(viewWidth, static_cast<int>(std::ceil(measured.height)));
        view.bind(measured.content, "row", TextSelectionRange({2, 9}));
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is filled before the view renders over
        // it.
        image.fill(Qt::white);
        view.render(&image);
        // The width and the role keep the variants of a sample apart: "prose" at 400 gives
        // prose_400.png for the assistant and prose_400_user.png for the user.
        const auto file = QStringLiteral("%1/%2_%3%4.png")
                              .arg(directory, QString::fromStdString(name))
                              .arg(viewWidth)
                              .arg(role == ChatRole::user ? "_user" : "");
        image.save(file);
        // The height printed is the measured one, before rounding up to the image's pixel height.
        std::printf("%s: %d lines, height %.1f\n", file.toLocal8Bit().constData(),
                    static_cast<int>(measured.content.textLayout.lines().size()), measured.height);
      }
    }
  }
  return 0;
}
