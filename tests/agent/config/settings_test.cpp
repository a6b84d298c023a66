/*
 * Checks the Settings record by itself: decoding from JSON, encoding back, the provider and model
 * fallbacks, and merging of two documents. Most cases are JSON text passed through readSettings
 * and compared with a Settings value, or with another decoded text. Decoding is lenient about
 * unknown or missing keys but strict about types and ranges. The last test ties the record to the
 * stored file format through SettingsFile and a fixture.
 */
#include "agent/config/settings.hpp"

#include <string>

#include <gtest/gtest.h>

#include "agent/config/config_test_support.hpp"
#include "agent/config/settings_file.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Parses and decodes in one step. Exceptions pass through to the caller, which the tests for
// rejected documents rely on.
Settings readSettings(const std::string& text) {
  return platform::decode<Settings>(platform::parseJson(text));
}

// The value settings_full.json describes. keepRecentTokens is left at its default and cliLogins is
// unset. A change here needs the same change in the fixture, which is compared byte for byte.
Settings fullSettings() {
  return Settings{
      .defaultProvider = "brivel",
      .defaultModel = "anthropic/claude-sonnet",
      .defaultAgent = "reviewer",
      .compaction = CompactionSettings{.enabled = false, .reserveTokens = 30000},
      .retry = RetrySettings{.maxRetries = 3, .baseDelayMs = 500, .maxDelayMs = 60000},
      .ui = UiSettings{.showReasoning = true,
                       .showShellStatus = false,
                       .toolsExpanded = true,
                       .theme = UiTheme::appleDark,
                       .editorPadding = 8,
                       .transcriptIndent = 2},
  };
}

TEST(Settings, EmptyDocumentFallsBackForProviderAndModel) {
  const auto empty = readSettings("{}");
  EXPECT_EQ(empty, Settings{});
  // The fields themselves stay unset; provider() and model() supply the fallback at the time of
  // the call, so it is not written to a file.
  EXPECT_EQ(empty.provider(), "brivel");
  EXPECT_EQ(empty.model(), "openai/gpt-5.5");
  // An explicit null reads the same as a missing key, for plain fields and for nested records.
  EXPECT_EQ(readSettings(R"({"default_model": null, "ui": null})"), Settings{});

  // Presence decides, not content.
  const auto blank = readSettings(R"({"default_provider": "", "default_model": ""})");
  EXPECT_EQ(blank.provider(), "");
  EXPECT_EQ(blank.model(), "");
}

TEST(Settings, CompactionMissingKeysTakeDefaultsAndAllKeysAreWritten) {
  const auto settings = readSettings(R"({"compaction": {"enabled": false}})");
  EXPECT_EQ(settings.compaction, (CompactionSettings{false, 16384, 20000}));
  // An empty object still makes the record present, with the defaults in it, whereas a missing key
  // leaves it unset.
  EXPECT_EQ(readSettings(R"({"compaction": {}})").compaction, CompactionSettings{});
  EXPECT_EQ(platform::encode(settings),
            platform::parseJson(
                R"({"compaction":{"enabled":false,"reserve_tokens":16384,"keep_recent_tokens":20000}})"));
}

TEST(Settings, UnsetRetryAndUiFieldsAreLeftOut) {
  // Zero retries is a value that was set, so it is written. Leaving a field out depends on whether
  // it is set and not on whether it is zero.
  const Settings settings{.retry = RetrySettings{.maxRetries = 0},
                          .ui = UiSettings{.theme = UiTheme::system}};
  EXPECT_EQ(platform::encode(settings),
            platform::parseJson(R"({"retry":{"max_retries":0},"ui":{"theme":"system"}})"));
  EXPECT_EQ(readSettings(R"({"retry":{"max_retries":0},"ui":{"theme":"system"}})"), settings);
}

TEST(Settings, UnknownKeysAreSkippedOnRead) {
  EXPECT_EQ(readSettings(R"({"editor": "vim", "ui": {"font": "mono", "tools_expanded": false}})"),
            (Settings{.ui = UiSettings{.toolsExpanded = false}}));
}

TEST(Settings, AnyMistypedFieldRejectsTheWholeDocument) {
  // The numbers sit just outside their ranges: 256 for 8 bits, 4294967296 for 32 bits, -1 for
  // unsigned fields. Nothing is converted either: 1 is no boolean, "10" no number and 1.5 no
  // integer. In the last case a valid default_model does not save the document from its bad ui.
  const char* cases[] = {
      R"([])",
      R"({"ui": {"theme": "dark"}})",
      R"({"ui": {"editor_padding": 256}})",
      R"({"ui": {"transcript_indent": -1}})",
      R"({"retry": {"max_retries": -1}})",
      R"({"retry": {"max_retries": 4294967296}})",
      R"({"retry": {"base_delay_ms": 1.5}})",
      R"({"retry": {"max_delay_ms": "10"}})",
      R"({"ui": {"show_reasoning": 1}})",
      R"({"compaction": {"enabled": "true"}})",
      R"({"compaction": {"reserve_tokens": 4294967296}})",
      R"({"compaction": []})",
      R"({"default_model": 5})",
      R"({"default_model": "ok", "ui": "dark"})",
  };
  for (const auto* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)readSettings(text), platform::JsonDecodingError);
  }
}

// The largest values must pass unchanged. 18446744073709551615 is the 64-bit maximum and would be
// rounded if it went through a double, so both the decode and the round trip through text are
// checked.
TEST(Settings, IntegerFieldsTakeTheirWholeWidth) {
  const auto settings = readSettings(
      R"({"retry": {"max_retries": 4294967295, "base_delay_ms": 18446744073709551615},
          "ui": {"editor_padding": 255, "transcript_indent": 0},
          "compaction": {"keep_recent_tokens": 4294967295}})");
  EXPECT_EQ(settings.retry->maxRetries, 4294967295U);
  EXPECT_EQ(settings.retry->baseDelayMs, 18446744073709551615ULL);
  EXPECT_EQ(settings.ui->editorPadding, 255);
  EXPECT_EQ(settings.ui->transcriptIndent, 0);
  EXPECT_EQ(settings.compaction->keepRecentTokens, 4294967295U);
  EXPECT_EQ(readSettings(platform::encode(settings).dump()), settings);
}

// The receiver is the global document and the argument the project one. A field set in the
// argument wins, and nested records are not combined key by key: an empty retry object replaces
// the global retry record and leaves no limits set.
TEST(Settings, MergingTakesTopLevelFieldsFromTheOtherAndNestedRecordsWhole) {
  const struct {
    const char* name;
    const char* global;
    const char* project;
    const char* merged;
  } cases[] = {
      {"empty over empty", "{}", "{}", "{}"},
      {"empty over full", R"({"default_model": "a", "ui": {"theme": "system"}})", "{}",
       R"({"default_model": "a", "ui": {"theme": "system"}})"},
      {"project wins", R"({"default_model": "a", "default_agent": "x"})",
       R"({"default_model": "b"})", R"({"default_model": "b", "default_agent": "x"})"},
      {"compaction replaced whole", R"({"compaction": {"reserve_tokens": 30000}})",
       R"({"compaction": {"enabled": false}})",
       R"({"compaction": {"enabled": false, "reserve_tokens": 16384, "keep_recent_tokens": 20000}})"},
      {"ui replaced whole", R"({"ui": {"show_reasoning": true}})",
       R"({"ui": {"theme": "apple_dark"}})", R"({"ui": {"theme": "apple_dark"}})"},
      {"retry replaced whole", R"({"retry": {"max_retries": 3, "max_delay_ms": 9}})",
       R"({"retry": {}})", R"({"retry": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected result is decoded as well, so defaults filled in while reading, such as the
    // 16384 reserve, apply to both sides.
    EXPECT_EQ(readSettings(c.global).merging(readSettings(c.project)), readSettings(c.merged));
  }
  // Merging an empty document changes nothing.
  EXPECT_EQ(fullSettings().merging(Settings{}), fullSettings());
}

TEST(Settings, StoredFormMatchesFixture) {
  const auto fixture = test::readConfigFixture("settings_full.json");
  // The fixture is read, then written and read again below, so the two directions cannot drift
  // apart together without failing against the stored text.
  EXPECT_EQ(readSettings(fixture), fullSettings());

  test::TempRoot root;
  const SettingsFile file(root.path() / "settings.json");
  file.write(fullSettings());
  // Compares bytes, so key order, indentation and line ends of the fixture must match what write
  // produces.
  EXPECT_EQ(test::readText(file.path()), fixture);
  EXPECT_EQ(file.read(), fullSettings());
}

}  // namespace
}  // namespace brivel::agent
