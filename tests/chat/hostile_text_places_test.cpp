// Every hostile shape of text in every place of the transcript that shows one: a tool card's
// header (each tool's target, an unknown tool's name), an image's caption, and the user's
// message, the reasoning and the reply. A header and a caption are bounded (one line and a few
// lines, a length that does not follow the payload's); a message keeps its text whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/cards/tool_card_metrics.hpp"
#include "chat/cards/tool_row_layout.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/media/media_test_support.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"
#include "support/hostile_payloads.hpp"

namespace brivel::chat {
namespace hostile_text_places_test {

constexpr double kWidth = 600;
// What a header or a caption may hold of any payload, in bytes: the characters that fit the
// width at each end, each at its byte bound, and the ellipsis.
constexpr std::size_t kMostShownBytes =
    static_cast<std::size_t>(kWidth / ToolCardMetrics::narrowestCharacter) * 2 *
        ToolCardMetrics::maxBytesPerShownCharacter +
    8;

ChatToolActivity callOf(std::string name, const nlohmann::json& arguments) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("hostile");
  activity.name = std::move(name);
  activity.arguments = arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  activity.result = "done";
  activity.state = ChatToolState::succeeded();
  return activity;
}

// The tool calls whose header takes the payload as its target (or, for an unknown tool, as its
// verb).
struct HeaderPlace {
  const char* name;
  ChatToolActivity (*make)(const std::string& payload);
  bool isVerb = false;
};

const HeaderPlace kHeaderPlaces[] = {
    {"bash command", [](const std::string& p) { return callOf("bash", {{"command", p}}); }},
    {"read path", [](const std::string& p) { return callOf("read", {{"path", p}}); }},
    {"write path",
     [](const std::string& p) { return callOf("write", {{"path", p}, {"content", "x"}}); }},
    {"edit path", [](const std::string& p) { return callOf("edit", {{"path", p}}); }},
    {"agent prompt", [](const std::string& p) { return callOf("Agent", {{"prompt", p}}); }},
    {"agent instructions",
     [](const std::string& p) { return callOf("Agent", {{"instructions", p}}); }},
    {"monitor summary", [](const std::string& p) { return callOf("Monitor", {{"summary", p}}); }},
    {"scheduled agent's time",
     [](const std::string& p) { return callOf("ScheduleAgent", {{"run_at", p}}); }},
    {"scheduled process's command",
     [](const std::string& p) { return callOf("ScheduleProcess", {{"command", p}}); }},
    {"task id", [](const std::string& p) { return callOf("TaskStatus", {{"id", p}}); }},
    {"stopped task's id", [](const std::string& p) { return callOf("TaskStop", {{"id", p}}); }},
    {"unknown tool's name", [](const std::string& p) { return callOf(p, nlohmann::json::object()); },
     true},
};

std::string textOf(const TextLayout& layout) { return toUtf8(layout.attributedString().text()); }

// The payload's last character that draws, which a text kept whole ends near.
std::string lastCharacter(std::string_view payload) {
  auto trimmed = platform::trimWhitespace(payload);
  auto start = trimmed.size();
  while (start > 0 && (static_cast<unsigned char>(trimmed[start - 1]) & 0xC0U) == 0x80U) --start;
  return std::string(trimmed.substr(start > 0 ? start - 1 : 0));
}

class HostileTextPlaces : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
  TextLayoutCache cache_;
};

TEST_F(HostileTextPlaces, AHeaderShowsOneBoundedLineOfAnyTarget) {
  for (const auto& payload : brivel::testing::hostilePayloads()) {
    for (const auto& place : kHeaderPlaces) {
      SCOPED_TRACE(std::string(place.name) + " / " + payload.name);
      const auto card =
          ToolRowLayout::measure(place.make(payload.text), false, kWidth, cache_).content;
      const auto* layout = place.isVerb ? &card.headerVerbLayout
                           : card.headerTargetLayout ? &*card.headerTargetLayout
                                                     : nullptr;
      ASSERT_NE(layout, nullptr);
      const auto shown = textOf(*layout);
      EXPECT_LE(shown.size(), kMostShownBytes);
      EXPECT_LE(layout->lines().size(), 1U);
      // What the card keeps of the call for its header is bounded too.
      if (!place.isVerb) {
        ASSERT_TRUE(card.target);
        EXPECT_LE(card.target->size(), 2048U);
      }
      // Characters that draw nothing are passed over before the clip.
      if (payload.name == "zero-width run before a word" && !place.isVerb) {
        EXPECT_TRUE(shown.starts_with("visible")) << shown.substr(0, 40);
      }
    }
  }
}

TEST_F(HostileTextPlaces, ACaptionIsAFewBoundedLines) {
  for (const auto& payload : brivel::testing::hostilePayloads()) {
    for (const bool asFileName : {false, true}) {
      SCOPED_TRACE(payload.name + (asFileName ? " as a file name" : " as a caption"));
      ChatMedia media;
      (asFileName ? media.filename : media.caption) = payload.text;
      const auto measured = MediaRowLayout::measure(media_testing::target("m", "p"), media,
                                                    std::nullopt, kWidth, cache_);
      ASSERT_TRUE(measured.content.caption);
      EXPECT_GE(measured.content.caption->lines().size(), 1U);
      EXPECT_LE(measured.content.caption->lines().size(), MediaRowLayout::maxCaptionLines);
      EXPECT_LE(textOf(*measured.content.caption).size(),
                MediaRowLayout::maxCaptionBytes + std::string_view("\u2026").size());
      if (payload.name == "zero-width run before a word") {
        EXPECT_TRUE(textOf(*measured.content.caption).starts_with("visible"));
      }
    }
  }
}

// A message is the person's or the model's own text: it is laid out whole, however it is
// shaped (the layout bounds its own cost per line and per character), in the row the
// transcript's measurer makes of it.
TEST_F(HostileTextPlaces, AMessageKeepsItsWholeText) {
  const struct {
    const char* name;
    RowPlan (*plan)(const std::string& payload);
  } places[] = {
      {"user message",
       [](const std::string& p) -> RowPlan {
         return RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::user, p, 0, false};
       }},
      {"reasoning",
       [](const std::string& p) -> RowPlan {
         return RowPlan::Reasoning{MessageID("m"), ChatContentID("r"), p, false, 0, false};
       }},
      {"reply",
       [](const std::string& p) -> RowPlan {
         return RowPlan::Text{MessageID("m"), ChatContentID("c"), ChatRole::assistant, p, 0, false};
       }},
  };
  ChatRowMeasurer measurer;
  for (const auto& payload : brivel::testing::hostilePayloads(5'000)) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(place.name) + " / " + payload.name);
      const auto measured = measurer.measure(place.plan(payload.text), kWidth);
      const auto* content = measured.content.getIf<TextContent>();
      ASSERT_NE(content, nullptr);
      const auto shown = textOf(content->textLayout);
      const auto last = lastCharacter(payload.text);
      const auto tail = shown.size() > 64 ? shown.substr(shown.size() - 64) : shown;
      EXPECT_NE(tail.find(last), std::string::npos);
      EXPECT_GT(measured.height, 0);
    }
  }
}

}  // namespace hostile_text_places_test
}  // namespace brivel::chat
