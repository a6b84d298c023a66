#include "agent/provider/anthropic/anthropic_request_encoder.hpp"

#include <functional>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Block = AnthropicContentBlock;

void mix(std::size_t& hash, std::size_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U);
}

template <class Kind>
std::size_t mediaSize(const AnthropicMediaSource<Kind>& source) {
  if (const auto* inline64 =
          std::get_if<typename AnthropicMediaSource<Kind>::Base64>(&source.storage())) {
    return inline64->data.size();
  }
  return std::get<typename AnthropicMediaSource<Kind>::Url>(source.storage()).url.size();
}

// Only a pre-filter for the lookup: a kept message is reused when it is equal in full. It
// hashes the short identifying text of each block and only the size of media, whose bytes
// the equality check reads anyway.
std::size_t hashOf(const AnthropicMessage& message) {
  const std::hash<std::string_view> text;
  std::size_t hash = static_cast<std::size_t>(message.role);
  for (const auto& block : message.content) {
    mix(hash, block.storage().index());
    std::visit(
        [&](const auto& payload) {
          using Payload = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<Payload, Block::Text>) {
            mix(hash, text(payload.text));
            mix(hash, payload.cacheControl.has_value() ? 1U : 0U);
          } else if constexpr (std::is_same_v<Payload, Block::Image> ||
                               std::is_same_v<Payload, Block::Document>) {
            mix(hash, mediaSize(payload.source));
            mix(hash, payload.cacheControl.has_value() ? 1U : 0U);
          } else if constexpr (std::is_same_v<Payload, Block::ToolUse>) {
            mix(hash, text(payload.id));
          } else if constexpr (std::is_same_v<Payload, Block::ToolResult>) {
            mix(hash, text(payload.toolUseId));
            mix(hash, payload.cacheControl.has_value() ? 1U : 0U);
          } else if constexpr (std::is_same_v<Payload, Block::Reasoning>) {
            mix(hash, text(payload.signature));
          } else {
            mix(hash, text(payload.data));
          }
        },
        block.storage());
  }
  return hash;
}

// What an entry holds: its text and, about as large, the message it was written from.
std::size_t entryBytes(const std::string& text) { return text.size() * 2; }

}  // namespace

AnthropicRequestEncoder::AnthropicRequestEncoder(std::size_t byteBudget)
    : byteBudget_(byteBudget) {}

std::string AnthropicRequestEncoder::encode(const AnthropicMessagesRequest& request) {
  Json shell;
  encodeWithMessages(shell, request, Json::array());
  // The same compact form the whole-document writer gives: members in order, no spaces.
  std::string body = "{";
  bool isFirst = true;
  for (const auto& [key, value] : shell.items()) {
    if (!isFirst) body += ',';
    isFirst = false;
    body += platform::dumpJson(Json(key));
    body += ':';
    if (key != "messages") {
      body += platform::dumpJson(value);
      continue;
    }
    body += '[';
    for (std::size_t index = 0; index < request.messages.size(); ++index) {
      if (index > 0) body += ',';
      appendMessage(request.messages[index], body);
    }
    body += ']';
  }
  body += '}';
  return body;
}

void AnthropicRequestEncoder::appendMessage(const AnthropicMessage& message, std::string& body) {
  const auto hash = hashOf(message);
  if (appendKept(hash, message, body)) return;
  // Written outside the lock, so calls of other sessions do not wait on it.
  const auto text = platform::dumpJson(platform::encode(message));
  body += text;
  keep(hash, message, text);
}

bool AnthropicRequestEncoder::appendKept(std::size_t hash, const AnthropicMessage& message,
                                         std::string& body) {
  const std::scoped_lock lock(mutex_);
  const auto [first, last] = byHash_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    if (found->second->message != message) continue;
    entries_.splice(entries_.begin(), entries_, found->second);
    body += found->second->text;
    return true;
  }
  return false;
}

void AnthropicRequestEncoder::keep(std::size_t hash, const AnthropicMessage& message,
                                   const std::string& text) {
  const auto bytes = entryBytes(text);
  if (bytes > byteBudget_) return;
  const std::scoped_lock lock(mutex_);
  // Another call may have written the same message meanwhile; one copy is enough.
  const auto [first, last] = byHash_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    if (found->second->message == message) return;
  }
  entries_.push_front(Entry{hash, message, text});
  byHash_.emplace(hash, entries_.begin());
  keptBytes_ += bytes;
  while (keptBytes_ > byteBudget_) {
    const auto& oldest = entries_.back();
    const auto [from, to] = byHash_.equal_range(oldest.hash);
    for (auto found = from; found != to; ++found) {
      if (found->second == std::prev(entries_.end())) {
        byHash_.erase(found);
        break;
      }
    }
    keptBytes_ -= entryBytes(oldest.text);
    entries_.pop_back();
  }
}

}  // namespace brivel::agent
