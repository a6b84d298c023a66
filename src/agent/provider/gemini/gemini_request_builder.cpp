/*
 * Builds a Gemini request body from a conversation in one pass over its messages. The messages
 * first go through answerInterruptedToolCalls; then a helper for each message kind turns the
 * blocks it can carry into one content, or into nothing, and tool results that follow one another
 * are merged into the same content. The system prompt, generation settings and tool declarations
 * are filled in around that loop. No state outlives a call: the loop's only memory is a local flag
 * saying whether the last content can take another function response.
 */
#include "agent/provider/gemini/gemini_request_builder.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/provider/gemini/gemini_service.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Blocks keep their order. Images without inline data and blocks of other kinds are skipped, and a
// message left with no parts gives nullopt, so no content with an empty part list is sent. An
// empty text block still makes a part here, unlike in geminiModelContent.
std::optional<GeminiContent> geminiUserContent(const UserMessage& message) {
  GeminiContent content{"user", {}};
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) {
      content.parts.push_back(GeminiPart::text(text->text));
    } else if (const auto* image = block.getIf<ContentBlock::Image>(); image && image->data) {
      content.parts.push_back(GeminiPart::inlineData(image->mediaType, *image->data));
    }
  }
  if (content.parts.empty()) return std::nullopt;
  return content;
}

// Signatures go back on the parts they came with: a thinking model refuses a conversation
// whose earlier function calls lost theirs. Only Gemini's own are sent: a reply of another
// provider family (a model changed mid-session) carries signatures this service would refuse.
std::optional<GeminiContent> geminiModelContent(const AssistantMessage& message) {
  const bool isGeminiReply = message.api == kGeminiGenerateContentApi;
  // Returns a copy, so the moves below never touch the signature stored in the message.
  const auto own = [isGeminiReply](const std::optional<std::string>& signature) {
    return isGeminiReply ? signature : std::nullopt;
  };
  GeminiContent content{"model", {}};
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      auto signature = own(text->signature);
      // Empty text is worth sending only for its signature. The same block in a reply of another
      // api has lost its signature in own() by now and is dropped here.
      if (text->text.empty() && !signature) continue;
      content.parts.push_back(GeminiPart::text(text->text, false, std::move(signature)));
    } else if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
      auto signature = own(reasoning->signature);
      // The same test for thoughts: another family's reasoning that has text still goes out, as a
      // thought part without a signature.
      if (reasoning->text.empty() && !signature) continue;
      content.parts.push_back(GeminiPart::text(reasoning->text, true, std::move(signature)));
    } else if (const auto* call = block.getIf<AgentToolCallBlock>()) {
      // A call is sent whether or not it has a signature, because the function responses that
      // follow refer to it.
      content.parts.push_back(
          GeminiPart::functionCall({call->name, call->arguments}, own(call->thoughtSignature)));
    }
  }
  if (content.parts.empty()) return std::nullopt;
  return content;
}

// The service takes a function's response only as an object; "output" and "error" are the
// names it documents for a result and a failure.
GeminiPart geminiFunctionResponsePart(const ToolResultMessage& message) {
  // Text blocks are joined without a separator ("a" and "b" give "ab") and other blocks are passed
  // over. A result without text still makes a response, holding an empty string, so its call does
  // not stay unanswered.
  std::string text;
  for (const auto& block : message.content) {
    if (const auto* part = block.getIf<ContentBlock::Text>()) text += part->text;
  }
  auto response = JSONValue::object({{message.isError ? "error" : "output", std::move(text)}});
  return GeminiPart::functionResponse({message.toolName, std::move(response)});
}

// The limit is compared as int64_t, so the cast is reached only by values that fit: 0 stays 0,
// 5000000000 becomes 4294967295, and -1 gives nullopt.
std::optional<uint32_t> geminiMaxOutputTokens(std::optional<int64_t> maxTokens) {
  if (!maxTokens || *maxTokens < 0) return std::nullopt;
  constexpr auto kLimit = std::numeric_limits<uint32_t>::max();
  return *maxTokens > int64_t{kLimit} ? kLimit : static_cast<uint32_t>(*maxTokens);
}

// A temperature beyond the float range becomes infinite, which the body's writer refuses,
// rather than a converted value the standard leaves undefined.
float geminiTemperature(double temperature) {
  // For example, 1e39 gives infinity and -1e39 negative infinity. NaN and infinities skip this
  // branch, since converting them to float is well defined.
  if (std::isfinite(temperature) && std::fabs(temperature) > std::numeric_limits<float>::max()) {
    constexpr auto kInfinity = std::numeric_limits<float>::infinity();
    return temperature > 0 ? kInfinity : -kInfinity;
  }
  return static_cast<float>(temperature);
}

}  // namespace

std::optional<GeminiReasoningConfig> buildGeminiReasoningConfig(const StreamOptions& options,
                                                                const Model& model) {
  if (!model.reasoning) return std::nullopt;
  // An unset level is treated as off, so a reasoning model gets an explicit budget of 0 instead of
  // the service's own default.
  switch (options.reasoning.value_or(ReasoningLevel::off)) {
    case ReasoningLevel::off:
      return GeminiReasoningConfig{0, false};
    case ReasoningLevel::low:
      return GeminiReasoningConfig{1024, true};
    case ReasoningLevel::medium:
      return GeminiReasoningConfig{8192, true};
    case ReasoningLevel::high:
      return GeminiReasoningConfig{16384, true};
    case ReasoningLevel::max:
      return GeminiReasoningConfig{32768, true};
  }
  // Reached only by a level without a case above. The switch has no default, which lets the
  // compiler warn when a new level is not handled.
  return std::nullopt;
}

GenerateContentRequest buildGeminiRequest(const Model& model, const Context& context,
                                          const StreamOptions& options) {
  GenerateContentRequest request;
  if (context.systemPrompt) {
    const auto prompt = platform::trimWhitespace(*context.systemPrompt);
    if (!prompt.empty()) {
      request.systemInstruction =
          GeminiContent{std::nullopt, {GeminiPart::text(std::string(prompt))}};
    }
  }

  // Whether the last content holds function responses: the responses to one turn's calls
  // go out together, as one content, the way the service expects them.
  bool isAfterToolResult = false;
  // Runs ahead of the loop so that the answers it adds for interrupted calls are merged in the
  // same way as real results.
  for (const auto& message : answerInterruptedToolCalls(context.messages)) {
    std::optional<GeminiContent> content;
    if (const auto* user = message.getIf<UserMessage>()) {
      content = geminiUserContent(*user);
    } else if (const auto* assistant = message.getIf<AssistantMessage>()) {
      content = geminiModelContent(*assistant);
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      auto part = geminiFunctionResponsePart(*result);
      // The flag is set only once a tool-result content has been pushed, so back() exists here.
      // Three results in a row thus end up as three parts of one content, and the flag stays set
      // for the next.
      if (isAfterToolResult) {
        request.contents.back().parts.push_back(std::move(part));
        continue;
      }
      content = GeminiContent{"user", {std::move(part)}};
    }
    // A message that gave nothing leaves the flag as it was: results on either side of an empty
    // user message still share one content.
    if (!content) continue;
    isAfterToolResult = message.getIf<ToolResultMessage>() != nullptr;
    request.contents.push_back(std::move(*content));
  }

  GenerationConfig generation;
  generation.maxOutputTokens = geminiMaxOutputTokens(options.maxTokens);
  // Tests presence, not value, so a temperature of 0 is sent.
  if (options.temperature) generation.temperature = geminiTemperature(*options.temperature);
  generation.reasoningConfig = buildGeminiReasoningConfig(options, model);
  request.generationConfig = generation;

  // The calling mode is set only together with declarations; a null or empty tool list leaves both
  // fields out.
  if (context.tools && !context.tools->empty()) {
    GeminiTool tool;
    for (const auto& definition : *context.tools) {
      tool.functionDeclarations.push_back(
          {definition.name, definition.description, definition.parameters});
    }
    request.tools.push_back(std::move(tool));
    request.toolConfig = ToolConfig{FunctionCallingConfig{"AUTO"}};
  }
  return request;
}

}  // namespace brivel::agent
