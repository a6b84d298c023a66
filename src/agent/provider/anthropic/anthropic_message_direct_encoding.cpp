/*
 * Writes a request message as JSON text by appending to one string, with no document in between
 * except for media blocks. The message writes its role and then its blocks; each block opens an
 * object, picks the field writer for its type by overload and closes the object. Tool results may
 * hold blocks themselves, so the writing recurses.
 */
#include "agent/provider/anthropic/anthropic_message_direct_encoding.hpp"

#include <string_view>
#include <type_traits>
#include <variant>

#include "agent/messages/json_value_writing.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_string_writer.hpp"

namespace brivel::agent {
namespace {

using Block = AnthropicContentBlock;

void appendText(std::string& out, std::string_view text) {
  platform::appendJsonString(out, text, platform::JsonSolidus::plain);
}

// `"key":`, after a comma unless it opens its object.
void appendKey(std::string& out, std::string_view key) {
  // The last character alone tells whether a comma is due, so the caller must have pushed the
  // opening brace first; out must not be empty. After {"type":"text" the last character is a
  // quote, and the next key gets its comma.
  if (out.back() != '{') out.push_back(',');
  appendText(out, key);
  out.push_back(':');
}

void appendCacheControl(std::string& out, const std::optional<CacheControl>& cacheControl) {
  if (!cacheControl) return;
  appendKey(out, "cache_control");
  out.push_back('{');
  appendKey(out, "type");
  appendText(out, toString(cacheControl->kind));
  if (cacheControl->ttl) {
    appendKey(out, "ttl");
    appendText(out, toString(*cacheControl->ttl));
  }
  out.push_back('}');
}

// Declared ahead because the calls form a loop: appendBlock, appendFields for a tool result,
// appendBlocks, appendBlock.
void appendBlock(std::string& out, const Block& block);

void appendBlocks(std::string& out, const std::vector<Block>& blocks) {
  out.push_back('[');
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (index > 0) out.push_back(',');
    appendBlock(out, blocks[index]);
  }
  out.push_back(']');
}

// Members in the order the block's document writes them.
void appendFields(std::string& out, const Block::Text& block) {
  appendKey(out, "type");
  out += R"("text")";
  appendKey(out, "text");
  appendText(out, block.text);
  appendCacheControl(out, block.cacheControl);
}

void appendFields(std::string& out, const Block::ToolUse& block) {
  appendKey(out, "type");
  out += R"("tool_use")";
  appendKey(out, "id");
  appendText(out, block.id);
  appendKey(out, "name");
  appendText(out, block.name);
  appendKey(out, "input");
  appendJSONValue(out, block.input, platform::JsonSolidus::plain);
  appendCacheControl(out, block.cacheControl);
}

void appendFields(std::string& out, const Block::ToolResult& block) {
  appendKey(out, "type");
  out += R"("tool_result")";
  appendKey(out, "tool_use_id");
  appendText(out, block.toolUseId);
  appendKey(out, "content");
  if (const auto* text = std::get_if<std::string>(&block.content)) {
    appendText(out, *text);
  } else {
    appendBlocks(out, std::get<std::vector<Block>>(block.content));
  }
  // Three outcomes: an unset flag leaves the member out, while a set one is written even when
  // false.
  if (block.isError) {
    appendKey(out, "is_error");
    out += *block.isError ? "true" : "false";
  }
  appendCacheControl(out, block.cacheControl);
}

void appendFields(std::string& out, const Block::Reasoning& block) {
  appendKey(out, "type");
  out += R"("thinking")";
  appendKey(out, "thinking");
  appendText(out, block.text);
  appendKey(out, "signature");
  appendText(out, block.signature);
}

void appendFields(std::string& out, const Block::RedactedReasoning& block) {
  appendKey(out, "type");
  out += R"("redacted_thinking")";
  appendKey(out, "data");
  appendText(out, block.data);
}

void appendBlock(std::string& out, const Block& block) {
  // The document's text brings its own braces, so this must return before the opening brace is
  // pushed.
  if (block.getIf<Block::Image>() != nullptr || block.getIf<Block::Document>() != nullptr) {
    out += platform::dumpJson(platform::encode(block));
    return;
  }
  out.push_back('{');
  std::visit(
      [&out](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // std::visit compiles this body for every alternative, and the two media types have no
        // appendFields overload, so they must be excluded at compile time though they never get
        // here. A new block type without an overload fails to compile.
        if constexpr (!std::is_same_v<T, Block::Image> && !std::is_same_v<T, Block::Document>) {
          appendFields(out, payload);
        }
      },
      block.storage());
  out.push_back('}');
}

}  // namespace

void appendAnthropicMessageDirectly(std::string& out, const AnthropicMessage& message) {
  out.push_back('{');
  appendKey(out, "role");
  appendText(out, toString(message.role));
  appendKey(out, "content");
  appendBlocks(out, message.content);
  out.push_back('}');
}

}  // namespace brivel::agent
