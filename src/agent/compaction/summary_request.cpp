/*
 * Supplies the steps of a summary request: messages become a tagged transcript, the prompt goes
 * out as a single user message, and the final event of the stream gives the reply. The reply is
 * returned whole even when it ended in error, so a caller has to check how it ended before using
 * its text. The file lists are formatted separately, ready to be appended to a summary.
 */
#include "agent/compaction/summary_request.hpp"

#include <type_traits>
#include <utility>

#include "agent/compaction/transcript_serializer.hpp"
#include "agent/messages/harness_convert_to_llm.hpp"

namespace brivel::agent {

namespace {

std::string joinedPaths(const std::vector<std::string>& paths) {
  std::string joined;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    if (index > 0) joined += '\n';
    joined += paths[index];
  }
  return joined;
}

}  // namespace

std::optional<AssistantMessage> requestSummaryReply(
    const std::string& promptText, std::string_view systemPrompt, const Model& model,
    int64_t maxTokens, const StreamFn& streamFn, const ModelKeyResolver& auth,
    const std::shared_ptr<platform::CancellationSignal>& signal) {
  Context context;
  context.systemPrompt = std::string(systemPrompt);
  context.messages = {LLMMessage::user(UserMessage::fromText(promptText))};
  StreamOptions options;
  options.signal = signal;
  options.maxTokens = maxTokens;
  // Calling an empty std::function would throw, so an empty resolver simply means no key.
  options.apiKey = auth ? auth(model) : std::nullopt;

  auto stream = streamFn(model, context, options);
  std::optional<AssistantMessage> reply;
  // Reads until the stream yields nothing more, blocking the calling thread. Other events are
  // passed over, and without a done or error event the result stays empty.
  while (auto event = stream.receive()) {
    if (const auto* done = event->getIf<AssistantMessageEvent::Done>()) {
      reply = done->message.message();
    } else if (const auto* error = event->getIf<AssistantMessageEvent::Error>()) {
      reply = error->message.message();
    }
  }
  return reply;
}

std::string summaryReplyText(const AssistantMessage& reply) {
  std::string text;
  bool isFirst = true;
  for (const auto& block : reply.content) {
    const auto* piece = block.getIf<AssistantContentBlock::Text>();
    if (piece == nullptr) continue;
    // A flag rather than a test for empty text, so that an empty first piece is still followed by
    // its line break.
    if (!isFirst) text += '\n';
    isFirst = false;
    text += piece->text;
  }
  return text;
}

std::string transcriptBlock(const std::vector<AgentMessage>& messages) {
  // The blank line at the end separates the transcript from whatever the prompt puts after it.
  return "<transcript>\n" + serializeTranscript(harnessConvertToLlm(messages)) +
         "\n</transcript>\n\n";
}

// Each section opens with a blank line and is left out when its list is empty, so the result can
// be appended to a summary as it is. Two empty lists give an empty string; a single read file
// a.cpp gives the opening tag, a.cpp and the closing tag on lines of their own.
std::string formatFileOperations(const FileOperations& operations) {
  std::string text;
  if (!operations.readFiles.empty()) {
    text += "\n\n<read-files>\n" + joinedPaths(operations.readFiles) + "\n</read-files>";
  }
  if (!operations.modifiedFiles.empty()) {
    text +=
        "\n\n<modified-files>\n" + joinedPaths(operations.modifiedFiles) + "\n</modified-files>";
  }
  return text;
}

}  // namespace brivel::agent
