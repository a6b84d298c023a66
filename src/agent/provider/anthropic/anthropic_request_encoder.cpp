#include "agent/provider/anthropic/anthropic_request_encoder.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/provider/anthropic/anthropic_message_direct_encoding.hpp"
#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_string_writer.hpp"

namespace brivel::agent {
namespace {

using Block = AnthropicContentBlock;

// Room for the short members written after the messages and the tools.
constexpr std::size_t kShellReserve = 256;

// Enough of a text to tell messages apart; hashing all of it would cost as much as a compare.
constexpr std::size_t kHashedPrefix = 64;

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

// Only a pre-filter for the lookup: a kept message is reused when it is written alike in
// full. It hashes the short identifying text of each block, the start and size of text, and
// only the size of media and tool output, whose bytes the equality check reads anyway.
std::size_t hashOf(const AnthropicMessage& message) {
  const std::hash<std::string_view> text;
  std::size_t hash = static_cast<std::size_t>(message.role);
  for (const auto& block : message.content) {
    mix(hash, block.storage().index());
    std::visit(
        [&](const auto& payload) {
          using Payload = std::decay_t<decltype(payload)>;
          if constexpr (std::is_same_v<Payload, Block::Text>) {
            mix(hash, text(std::string_view(payload.text).substr(0, kHashedPrefix)));
            mix(hash, payload.text.size());
            mix(hash, payload.cacheControl.has_value() ? 1U : 0U);
          } else if constexpr (std::is_same_v<Payload, Block::Image> ||
                               std::is_same_v<Payload, Block::Document>) {
            mix(hash, mediaSize(payload.source));
            mix(hash, payload.cacheControl.has_value() ? 1U : 0U);
          } else if constexpr (std::is_same_v<Payload, Block::ToolUse>) {
            mix(hash, text(payload.id));
          } else if constexpr (std::is_same_v<Payload, Block::ToolResult>) {
            mix(hash, text(payload.toolUseId));
            if (const auto* output = std::get_if<std::string>(&payload.content)) {
              mix(hash, output->size());
            }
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

// Equal as written: the values' own equality reads canonically equivalent strings and 0.0 and
// -0.0 as equal, which are written differently.
bool isWrittenAlike(const JSONValue& left, const JSONValue& right) {
  if (left.storage().index() != right.storage().index()) return false;
  if (const auto* number = left.getIf<double>()) {
    return std::bit_cast<uint64_t>(*number) == std::bit_cast<uint64_t>(*right.getIf<double>());
  }
  if (const auto* array = left.getIf<JSONValue::Array>()) {
    return std::equal(
        array->begin(), array->end(), right.getIf<JSONValue::Array>()->begin(),
        right.getIf<JSONValue::Array>()->end(),
        [](const JSONValue& one, const JSONValue& two) { return isWrittenAlike(one, two); });
  }
  if (const auto* object = left.getIf<JSONValue::Object>()) {
    const auto& other = *right.getIf<JSONValue::Object>();
    return std::equal(object->begin(), object->end(), other.begin(), other.end(),
                      [](const auto& one, const auto& two) {
                        return one.first == two.first && isWrittenAlike(one.second, two.second);
                      });
  }
  if (const auto* text = left.getIf<std::string>()) return *text == *right.getIf<std::string>();
  return left == right;
}

bool isWrittenAlike(const Block& left, const Block& right);

bool isWrittenAlike(const std::vector<Block>& left, const std::vector<Block>& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](const Block& one, const Block& two) { return isWrittenAlike(one, two); });
}

bool isWrittenAlike(const Block& left, const Block& right) {
  if (const auto* call = left.getIf<Block::ToolUse>()) {
    const auto* other = right.getIf<Block::ToolUse>();
    return other != nullptr && call->id == other->id && call->name == other->name &&
           call->cacheControl == other->cacheControl && isWrittenAlike(call->input, other->input);
  }
  if (const auto* result = left.getIf<Block::ToolResult>()) {
    const auto* other = right.getIf<Block::ToolResult>();
    if (other == nullptr || result->toolUseId != other->toolUseId ||
        result->isError != other->isError || result->cacheControl != other->cacheControl) {
      return false;
    }
    const auto* blocks = std::get_if<std::vector<Block>>(&result->content);
    const auto* otherBlocks = std::get_if<std::vector<Block>>(&other->content);
    if (blocks != nullptr && otherBlocks != nullptr) return isWrittenAlike(*blocks, *otherBlocks);
    return result->content == other->content;
  }
  // The other kinds hold only plain strings, compared byte for byte.
  return left == right;
}

bool isWrittenAlike(const AnthropicMessage& left, const AnthropicMessage& right) {
  return left.role == right.role && isWrittenAlike(left.content, right.content);
}

bool isWrittenAlike(const AnthropicTool& left, const AnthropicTool& right) {
  return left.name == right.name && left.description == right.description &&
         isWrittenAlike(left.inputSchema, right.inputSchema);
}

// As the request builder makes the definition of a tool.
bool isWrittenAlike(const AnthropicTool& left, const Tool& right) {
  return left.name == right.name && left.description == right.description &&
         isWrittenAlike(left.inputSchema, right.parameters);
}

template <class Definition>
bool isWrittenAlike(const std::vector<AnthropicTool>& left, const std::vector<Definition>& right) {
  return std::equal(
      left.begin(), left.end(), right.begin(), right.end(),
      [](const AnthropicTool& one, const Definition& two) { return isWrittenAlike(one, two); });
}

AnthropicTool anthropicTool(const AnthropicTool& tool) { return tool; }

AnthropicTool anthropicTool(const Tool& tool) {
  return AnthropicTool{tool.name, tool.description, tool.parameters};
}

// What an entry holds: its text and, about as large, the message it was written from.
std::size_t entryBytes(const std::string& text) { return text.size() * 2; }

}  // namespace

AnthropicRequestEncoder::AnthropicRequestEncoder(std::size_t byteBudget)
    : byteBudget_(byteBudget) {}

std::string AnthropicRequestEncoder::encode(const AnthropicMessagesRequest& request) {
  return encodeAround(request, nullptr, [this, &request](std::string& body, std::size_t) {
    for (std::size_t index = 0; index < request.messages.size(); ++index) {
      if (index > 0) body += ',';
      appendMessage(request.messages[index], body);
    }
  });
}

std::shared_ptr<const AnthropicWrittenTools> AnthropicRequestEncoder::writtenTools(
    const std::shared_ptr<const std::vector<Tool>>& tools) {
  return keptTools(*tools, tools);
}

std::string AnthropicRequestEncoder::encode(const AnthropicMessagesRequest& request,
                                            const AnthropicWrittenTools* tools,
                                            const std::vector<LLMMessage>& conversation,
                                            const std::optional<CacheControl>& cacheControl) {
  // The records given are kept as they are: only a result made here is new in each request.
  const auto sent = answerInterruptedToolCalls(conversation);
  auto written = takeWritten(sent);
  std::size_t shared = 0;
  while (shared < written.records.size() && shared < sent.size() &&
         &written.records[shared].storage() == &sent[shared].storage()) {
    ++shared;
  }
  // A group is reused only where the same record ends it: a group reaching the last shared
  // record may go on in this conversation.
  std::vector<WrittenGroup> groups;
  for (auto& group : written.groups) {
    const bool isEnded = group.end < shared ||
                         (group.end == shared &&
                          (shared == sent.size() || anthropicRoleOf(sent[shared]) != group.role));
    if (!isEnded) break;
    groups.push_back(std::move(group));
  }
  // The messages of the last user group built here: when it becomes the breakpoint, its marked
  // text is written from them rather than from messages built once more.
  std::vector<AnthropicMessage> lastUserMessages;
  auto lastUserGroup = std::size_t{0};
  for (auto start = groups.empty() ? std::size_t{0} : groups.back().end; start < sent.size();) {
    const auto role = anthropicRoleOf(sent[start]);
    auto end = start + 1;
    while (end < sent.size() && anthropicRoleOf(sent[end]) == role) ++end;
    auto messages = groupMessages(sent, start, end);
    groups.push_back(WrittenGroup{start, end, role, unmarkedText(messages)});
    if (role == AnthropicMessageRole::user) {
      lastUserMessages = std::move(messages);
      lastUserGroup = groups.size() - 1;
    }
    start = end;
  }
  // The breakpoint is the last user message sent, written afresh with its mark.
  auto marked = groups.size();
  std::optional<std::string> markedText;
  if (cacheControl) {
    for (auto index = groups.size(); index-- > 0;) {
      if (groups[index].role != AnthropicMessageRole::user || !groups[index].text) continue;
      marked = index;
      const bool isBuilt = !lastUserMessages.empty() && index == lastUserGroup;
      markedText =
          markedTextOf(isBuilt ? std::move(lastUserMessages)
                               : groupMessages(sent, groups[index].start, groups[index].end),
                       *cacheControl);
      break;
    }
  }
  auto body = encodeAround(request, tools, [&](std::string& bodySoFar, std::size_t toolsBytes) {
    // The tools' text follows the messages: growing a body of a long conversation for it
    // would copy the whole body once more.
    auto size = bodySoFar.size() + groups.size() + toolsBytes + kShellReserve;
    for (const auto& group : groups) size += group.text ? group.text->size() : 0;
    bodySoFar.reserve(size + (markedText ? markedText->size() : 0));
    bool isFirst = true;
    for (std::size_t index = 0; index < groups.size(); ++index) {
      const auto& text = index == marked ? markedText : groups[index].text;
      if (!text) continue;
      if (!isFirst) bodySoFar += ',';
      isFirst = false;
      bodySoFar += *text;
    }
  });
  // The shared records are the very ones already held.
  const auto firstNew = sent.begin() + static_cast<std::ptrdiff_t>(shared);
  written.records.erase(written.records.begin() + static_cast<std::ptrdiff_t>(shared),
                        written.records.end());
  written.records.insert(written.records.end(), firstNew, sent.end());
  written.groups = std::move(groups);
  const std::scoped_lock lock(mutex_);
  conversations_.push_front(std::move(written));
  if (conversations_.size() > kKeptConversations) conversations_.pop_back();
  return body;
}

AnthropicRequestEncoder::WrittenConversation AnthropicRequestEncoder::takeWritten(
    const std::vector<LLMMessage>& conversation) {
  if (conversation.empty()) return {};
  const std::scoped_lock lock(mutex_);
  const auto found = std::find_if(
      conversations_.begin(), conversations_.end(), [&conversation](const auto& written) {
        return !written.records.empty() &&
               &written.records.front().storage() == &conversation.front().storage();
      });
  if (found == conversations_.end()) return {};
  auto taken = std::move(*found);
  conversations_.erase(found);
  return taken;
}

std::vector<AnthropicMessage> AnthropicRequestEncoder::groupMessages(
    const std::vector<LLMMessage>& conversation, std::size_t start, std::size_t end) {
  return groupAnthropicMessages(std::span(conversation).subspan(start, end - start));
}

std::optional<std::string> AnthropicRequestEncoder::unmarkedText(
    const std::vector<AnthropicMessage>& messages) {
  // One run of one role groups into one message at most.
  if (messages.empty()) return std::nullopt;
  std::string text;
  appendMessage(messages.front(), text);
  return text;
}

std::string AnthropicRequestEncoder::markedTextOf(std::vector<AnthropicMessage> messages,
                                                  const CacheControl& cacheControl) {
  markCacheBreakpoint(messages, cacheControl);
  // Not kept: the mark moves on with the next request, so a kept copy would only be evicted.
  std::string text;
  appendAnthropicMessageDirectly(text, messages.front());
  return text;
}

template <class WriteMessages>
std::string AnthropicRequestEncoder::encodeAround(const AnthropicMessagesRequest& request,
                                                  const AnthropicWrittenTools* tools,
                                                  const WriteMessages& writeMessages) {
  std::shared_ptr<const AnthropicWrittenTools> ownTools;
  if (tools == nullptr && !request.tools.empty()) {
    ownTools = keptTools(request.tools, nullptr);
    tools = ownTools.get();
  }
  const bool hasTools = tools != nullptr && !tools->tools.empty();
  // The members filled from kept text are only placeholders here: the prompt is not copied
  // into the document to be left out of its writing.
  Json shell;
  encodeWithMembers(shell, request, Json::array(), hasTools ? Json::array() : Json(), Json());
  // The same compact form the whole-document writer gives: members in order, no spaces.
  std::string body = "{";
  bool isFirst = true;
  for (const auto& [key, value] : shell.items()) {
    if (!isFirst) body += ',';
    isFirst = false;
    platform::appendJsonString(body, key, platform::JsonSolidus::plain);
    body += ':';
    if (key == "system") {
      appendKeptSystem(*request.system, body);
      continue;
    }
    if (key == "tools") {
      body += tools->text;
      continue;
    }
    if (key != "messages") {
      body += platform::dumpJson(value);
      continue;
    }
    body += '[';
    writeMessages(body, hasTools ? tools->text.size() : 0);
    body += ']';
  }
  body += '}';
  return body;
}

void AnthropicRequestEncoder::appendMessage(const AnthropicMessage& message, std::string& body) {
  const auto hash = hashOf(message);
  if (appendKept(hash, message, body)) return;
  // Written outside the lock, so calls of other sessions do not wait on it.
  std::string text;
  appendAnthropicMessageDirectly(text, message);
  body += text;
  keep(hash, message, text);
}

void AnthropicRequestEncoder::appendKeptSystem(const std::string& prompt, std::string& body) {
  {
    const std::scoped_lock lock(mutex_);
    for (auto found = keptSystems_.begin(); found != keptSystems_.end(); ++found) {
      // Byte for byte: canonically equivalent prompts are written differently.
      if (found->prompt != prompt) continue;
      keptSystems_.splice(keptSystems_.begin(), keptSystems_, found);
      body += found->text;
      return;
    }
  }
  // Written outside the lock, as a message is.
  auto text = platform::dumpJson(platform::encode(prompt));
  body += text;
  const std::scoped_lock lock(mutex_);
  keptSystems_.push_front(KeptSystem{prompt, std::move(text)});
  if (keptSystems_.size() > kKeptPerMember) keptSystems_.pop_back();
}

template <class Definition>
std::shared_ptr<const AnthropicWrittenTools> AnthropicRequestEncoder::keptTools(
    const std::vector<Definition>& tools, const std::shared_ptr<const std::vector<Tool>>& list) {
  // What the kept forms let go of, freed after the lock is released: freeing a run's schemas
  // should not hold up the calls of other sessions.
  std::list<KeptTools> dropped;
  std::shared_ptr<const std::vector<Tool>> replaced;
  {
    const std::scoped_lock lock(mutex_);
    auto found = keptTools_.end();
    if (list != nullptr) {
      found = std::find_if(keptTools_.begin(), keptTools_.end(),
                           [&list](const KeptTools& kept) { return kept.list == list; });
    }
    if (found == keptTools_.end()) {
      found = std::find_if(keptTools_.begin(), keptTools_.end(), [&tools](const KeptTools& kept) {
        return isWrittenAlike(kept.written->tools, tools);
      });
      // Known by the new list from now on: a new run makes a new list, which its later
      // requests hand over again, while the list it replaces is most likely of a run ended.
      if (found != keptTools_.end() && list != nullptr) replaced = std::exchange(found->list, list);
    }
    if (found != keptTools_.end()) {
      keptTools_.splice(keptTools_.begin(), keptTools_, found);
      return found->written;
    }
  }
  // Written outside the lock, as a message is.
  auto written = std::make_shared<AnthropicWrittenTools>();
  written->tools.reserve(tools.size());
  for (const auto& tool : tools) written->tools.push_back(anthropicTool(tool));
  written->text = platform::dumpJson(platform::encode(written->tools));
  const std::scoped_lock lock(mutex_);
  keptTools_.push_front(KeptTools{list, written});
  if (keptTools_.size() > kKeptPerMember) {
    dropped.splice(dropped.begin(), keptTools_, std::prev(keptTools_.end()));
  }
  return written;
}

bool AnthropicRequestEncoder::appendKept(std::size_t hash, const AnthropicMessage& message,
                                         std::string& body) {
  const std::scoped_lock lock(mutex_);
  const auto [first, last] = byHash_.equal_range(hash);
  for (auto found = first; found != last; ++found) {
    if (!isWrittenAlike(found->second->message, message)) continue;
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
    if (isWrittenAlike(found->second->message, message)) return;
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
