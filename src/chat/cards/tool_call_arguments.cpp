#include "chat/cards/tool_call_arguments.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "chat/cards/tool_presentation_parser.hpp"
#include "chat/cards/tool_row_layout.hpp"

namespace brivel::chat {
namespace {

int writtenLineCount(std::string_view content) {
  const auto lineFeeds = static_cast<std::size_t>(std::ranges::count(content, '\n'));
  const auto lines = content.ends_with('\n') ? lineFeeds : lineFeeds + 1;
  return static_cast<int>(std::min<std::size_t>(lines, std::numeric_limits<int>::max()));
}

}  // namespace

ToolCallArguments ToolCallArguments::read(const ChatToolActivity& activity) {
  const auto json = nlohmann::json::parse(activity.arguments.view(), nullptr, false);
  ToolCallArguments arguments{ToolPresentationParser::presentation(activity.name, json), {}, 0};
  if (!ToolRowLayout::isWriteTool(activity) || !json.is_object()) return arguments;
  const auto found = json.find("content");
  if (found == json.end() || !found->is_string()) return arguments;
  const auto& content = found->get_ref<const std::string&>();
  arguments.written = SharedText(content);
  arguments.writtenLines = writtenLineCount(content);
  return arguments;
}

}  // namespace brivel::chat
