/*
 * Parses a call's arguments once and takes both the header's presentation and a write's content
 * from that one JSON value.
 */
#include "chat/cards/tool_call_arguments.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

#include "chat/cards/tool_presentation_parser.hpp"
#include "chat/cards/tool_row_layout.hpp"

namespace brivel::chat {

ToolCallArguments ToolCallArguments::read(const ChatToolActivity& activity) {
  // With exceptions off, incomplete JSON gives a discarded value; it is not an object, so the
  // target and `written` stay absent.
  const auto json = nlohmann::json::parse(activity.arguments.view(), nullptr, false);
  ToolCallArguments arguments{ToolPresentationParser::presentation(activity.name, json), {}};
  if (!ToolRowLayout::isWriteTool(activity) || !json.is_object()) return arguments;
  const auto found = json.find("content");
  if (found == json.end() || !found->is_string()) return arguments;
  const auto& content = found->get_ref<const std::string&>();
  arguments.written = SharedText(content);
  return arguments;
}

}  // namespace brivel::chat
