/*
 * Decodes one line of the event log from its text, without building a JSON document for the whole
 * line. The outer members are read first and the event is merely skipped, which leaves a slice of
 * its text. A direct reader then tries the common event cases on that slice, and if it gives up,
 * the slice alone is parsed as a document. The readers share one cursor and report trouble as an
 * empty result. Long base64 media is not decoded in full when the line's place in the file is
 * known: its position and sizes are kept instead.
 */
#include "agent/harness/direct_event_entry_decoding.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/messages/stored_media_bytes.hpp"
#include "agent/session/direct_usage_decoding.hpp"
#include "platform/base64.hpp"
#include "platform/image_pixel_size.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_cursor.hpp"

namespace brivel::agent {
namespace {

using platform::JsonCursor;

// Each reader below takes only the members its type's full reader requires or allows, each
// once, and gives up on anything else; the full reader then decides.

template <class T>
std::optional<T> readValue(JsonCursor& cursor) {
  // The type of the field picks the reader. A type not named here takes the last branch, so it
  // must be constructible from a string.
  if constexpr (std::is_same_v<T, std::string>) {
    return cursor.readString();
  } else if constexpr (std::is_same_v<T, bool>) {
    return cursor.readBool();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return cursor.readInteger();
  } else if constexpr (std::is_same_v<T, double>) {
    return cursor.readDouble();
  } else {
    // An identifier: any string.
    auto text = cursor.readString();
    if (!text) return std::nullopt;
    return T(std::move(*text));
  }
}

// The field itself records that its member was seen, so a repeated member fails instead of
// overwriting the first value. After a failure the caller must drop the whole object, since the
// cursor may stand in the middle of a value.
template <class T>
bool readOnce(JsonCursor& cursor, std::optional<T>& field) {
  if (field) return false;
  field = readValue<T>(cursor);
  return field.has_value();
}

// `{"<case>":{"_0":<payload>}}`, of a single case, the payload read by `readPayload(case)`.
template <class ReadPayload>
bool readCasePayload(JsonCursor& cursor, ReadPayload&& readPayload) {
  // The flags catch empty objects, for which no callback runs: `{}` leaves `isRead` false and
  // `{"text":{}}` leaves `hasPayload` false. Each flag must stay to the right of its readObject
  // call, which is what sets it.
  bool isRead = false;
  return cursor.readObject([&](std::string_view caseName) {
    if (isRead) return false;
    isRead = true;
    bool hasPayload = false;
    return cursor.readObject([&](std::string_view member) {
      if (hasPayload || member != "_0") return false;
      hasPayload = true;
      return readPayload(caseName);
    }) && hasPayload;
  }) && isRead;
}

// Accepts the text case only. Completed content holding media makes the direct reader give up, and
// the event is then parsed as a document.
std::optional<AgentContent> readTextContent(JsonCursor& cursor) {
  std::optional<std::string> text;
  const bool isRead = readCasePayload(cursor, [&](std::string_view caseName) {
    return caseName == "text" && readOnce(cursor, text);
  });
  if (!isRead) return std::nullopt;
  // `text` is set here, because `isRead` requires that the payload callback ran and succeeded.
  return AgentContent::text(std::move(*text));
}

// The line being read and where it lies, for media whose bytes stay in the file.
struct LineOrigin {
  // Both members only refer to the caller's data, so an origin must not outlive the call that made
  // it.
  std::string_view line;
  const std::optional<StoredLinePlace>& place;
};

// Enough decoded bytes for the size of an image whose header comes first (PNG, GIF, WebP) or
// after a few short segments (JPEG).
constexpr std::size_t kImageHeaderPrefix = 4096;
// A camera's JPEG puts its Exif block (a thumbnail included) and colour profile before the
// frame header, often past the first prefix; the orientation in that block decides which way
// the image is boxed, so the prefix grows until the frame header is reached, up to this bound.
constexpr std::size_t kLargestJpegHeader = std::size_t{1} << 20;

// Whether a prefix of `room` bytes was decoded as far as it goes, so that the text goes on.
bool fillsPrefix(std::size_t written, std::size_t room) {
  // Base64 decodes in groups of three bytes, so a full prefix can end up to two bytes short of the
  // room. With room for 4096 bytes, 1365 groups write 4095 and leave 1, which counts as full; a
  // text of 3000 bytes leaves 1096, which does not.
  constexpr std::size_t kGroupBytes = 3;
  return room - written < kGroupBytes;
}

// The stored size of the image the base64 text stands for, from its first bytes only.
std::optional<platform::ImagePixelSize> imagePixelSize(std::string_view text) {
  std::array<uint8_t, kImageHeaderPrefix> prefix;
  const auto count = platform::decodeJsonBase64Prefix(text, prefix);
  if (auto size = platform::readImagePixelSize(std::span(prefix).first(count))) return size;
  // A JPEG opens with the bytes FF D8, and only for such an image is a longer prefix worth
  // decoding. The array is not initialised, so fillsPrefix must be tested first: it ensures that
  // the two bytes were written.
  if (!fillsPrefix(count, prefix.size()) || prefix[0] != 0xFF || prefix[1] != 0xD8) {
    return std::nullopt;
  }
  std::vector<uint8_t> longer(prefix.size());
  while (longer.size() < kLargestJpegHeader) {
    // The sizes tried are 16384, 65536, 262144 and 1048576 bytes, so there are at most four passes
    // and the last one meets the bound exactly. Each pass decodes again from the start of the
    // text.
    longer.resize(longer.size() * 4);
    const auto longerCount = platform::decodeJsonBase64Prefix(text, longer);
    if (auto size = platform::readImagePixelSize(std::span(longer).first(longerCount))) {
      return size;
    }
    // The whole text fitted into the buffer, so a larger one would show nothing new.
    if (!fillsPrefix(longerCount, longer.size())) return std::nullopt;
  }
  return std::nullopt;
}

// Base64 bytes: read from the text when they are few, else left where they are, with the
// image size their first bytes give. The writer escapes each "/" as "\/"; a string with any
// other escape is left to the full reader.
std::optional<AgentMedia::Source> readBytesSource(JsonCursor& cursor, const LineOrigin& origin) {
  const auto value = cursor.skipValue();
  // The length test keeps a lone quote from serving as both the opening and the closing one, which
  // would make the substr length below wrap around.
  if (!value || value->size() < 2 || value->front() != '"' || value->back() != '"') {
    return std::nullopt;
  }
  const auto text = value->substr(1, value->size() - 2);
  const auto size = platform::decodedJsonBase64Size(text);
  if (!size) return std::nullopt;
  // Both conditions are needed: without a place there is no file position to record, and a short
  // text is cheaper to hold as bytes.
  if (origin.place && text.size() >= kStoredMediaMinimumLength) {
    // The subtraction is valid because `text` is a slice of the line's own buffer; a copy of the
    // event text would break it. For a line at offset 1000 whose base64 begins 250 characters in,
    // the stored offset is 1250.
    const auto start = static_cast<uint64_t>(text.data() - origin.line.data());
    // The stored length counts the text as written, escaping backslashes included, while `*size`
    // is the decoded length. The media kind is not known here, so an image size is sought for
    // other kinds too.
    return AgentMedia::Source::stored(StoredMediaBytes{origin.place->path,
                                                       origin.place->offset + start, text.size(),
                                                       *size, imagePixelSize(text)});
  }
  std::string unescaped(text);
  // Erasing every backslash is enough, because the size check above has already refused any escape
  // but "\/".
  std::erase(unescaped, '\\');
  auto bytes = platform::decodeBase64(unescaped);
  if (!bytes) return std::nullopt;
  return AgentMedia::Source::bytes(std::move(*bytes));
}

std::optional<AgentMedia> readMedia(JsonCursor& cursor, const LineOrigin& origin) {
  std::optional<AgentMedia::Source> source;
  std::optional<std::string> mediaType;
  std::optional<std::string> filename;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "mediaType") return readOnce(cursor, mediaType);
    if (name == "filename") return readOnce(cursor, filename);
    // A second source is refused here, since its value is not read through readOnce.
    if (name != "source" || source) return false;
    return readCasePayload(cursor, [&](std::string_view caseName) {
      // A case other than bytes or url calls no reader, so the source stays empty and the read
      // fails.
      if (caseName == "bytes") source = readBytesSource(cursor, origin);
      if (caseName == "url") {
        auto url = cursor.readString();
        if (url) source = AgentMedia::Source::url(std::move(*url));
      }
      return source.has_value();
    });
  });
  // The file name may be missing; the source and the media type may not.
  if (!isRead || !source || !mediaType) return std::nullopt;
  return AgentMedia{std::move(*source), std::move(*mediaType), std::move(filename)};
}

// Text is not listed because its payload is a plain string, while these cases share the media
// object that readMedia takes.
std::optional<AgentContent::Kind> mediaKind(std::string_view caseName) {
  if (caseName == "image") return AgentContent::Kind::image;
  if (caseName == "file") return AgentContent::Kind::file;
  if (caseName == "audio") return AgentContent::Kind::audio;
  if (caseName == "video") return AgentContent::Kind::video;
  return std::nullopt;
}

std::optional<AgentContent> readContent(JsonCursor& cursor, const LineOrigin& origin) {
  std::optional<AgentContent> content;
  const bool isRead = readCasePayload(cursor, [&](std::string_view caseName) {
    if (caseName == "text") {
      auto text = cursor.readString();
      if (text) content = AgentContent::text(std::move(*text));
    } else if (const auto kind = mediaKind(caseName)) {
      auto media = readMedia(cursor, origin);
      if (media) content = AgentContent::media(*kind, std::move(*media));
    }
    // Covers both an unknown case, for which nothing was read, and a payload whose reader gave up.
    return content.has_value();
  });
  if (!isRead) return std::nullopt;
  return content;
}

std::optional<std::vector<AgentContent>> readContents(JsonCursor& cursor,
                                                      const LineOrigin& origin) {
  std::vector<AgentContent> contents;
  if (!cursor.take('[')) return std::nullopt;
  // The empty list needs its own test, because the loop below expects at least one element.
  if (cursor.take(']')) return contents;
  do {
    auto content = readContent(cursor, origin);
    if (!content) return std::nullopt;
    // A comma after this leads straight to another element, so a trailing one as in `[x,]` makes
    // readContent fail and the list is refused.
    contents.push_back(std::move(*content));
  } while (cursor.take(','));
  if (!cursor.take(']')) return std::nullopt;
  return contents;
}

// The ids of a block of a model's reply, shared by completed content and reasoning.
struct BlockIds {
  // Filled in whatever order the members come; isComplete() must hold before they are
  // dereferenced.
  std::optional<TurnID> turnId;
  std::optional<ContentBlockID> blockId;
  std::optional<LLMCallID> llmCallId;

  // Nothing when `name` is none of them; else whether its value could be read.
  std::optional<bool> readMember(JsonCursor& cursor, std::string_view name) {
    if (name == "turnId") return readOnce(cursor, turnId);
    if (name == "blockId") return readOnce(cursor, blockId);
    if (name == "llmCallId") return readOnce(cursor, llmCallId);
    return std::nullopt;
  }
  [[nodiscard]] bool isComplete() const { return turnId && blockId && llmCallId; }
};

std::optional<AgentEvent> readContentCompleted(JsonCursor& cursor) {
  BlockIds ids;
  std::optional<AgentContent> content;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    // The condition asks whether the name was one of the ids, not whether its value could be read.
    // A failed id thus returns false at once and is not taken for an unknown member.
    if (const auto isIdRead = ids.readMember(cursor, name)) return *isIdRead;
    if (name != "content" || content) return false;
    content = readTextContent(cursor);
    return content.has_value();
  });
  if (!isRead || !ids.isComplete() || !content) return std::nullopt;
  return AgentEvent::contentCompleted({std::move(*ids.turnId), std::move(*ids.blockId),
                                       std::move(*ids.llmCallId), std::move(*content)});
}

std::optional<AgentEvent> readReasoningCompleted(JsonCursor& cursor) {
  BlockIds ids;
  std::optional<std::string> content;
  std::optional<std::string> signature;
  std::optional<bool> redacted;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (const auto isIdRead = ids.readMember(cursor, name)) return *isIdRead;
    if (name == "content") return readOnce(cursor, content);
    if (name == "signature") return readOnce(cursor, signature);
    if (name != "redacted" || redacted) return false;
    redacted = cursor.readBool();
    return redacted.has_value();
  });
  // The signature may be missing, but `redacted` must be written out even when it is false.
  if (!isRead || !ids.isComplete() || !content || !redacted) return std::nullopt;
  return AgentEvent::reasoningCompleted({std::move(*ids.turnId), std::move(*ids.blockId),
                                         std::move(*ids.llmCallId), std::move(*content),
                                         std::move(signature), *redacted});
}

std::optional<AgentEvent> readTurnEnded(JsonCursor& cursor) {
  std::optional<TurnID> turnId;
  std::optional<TurnEndReason> reason;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "turnId") return readOnce(cursor, turnId);
    if (name != "reason" || reason) return false;
    // Only the cases without a payload; a failure is left to the full reader.
    return cursor.readObject([&](std::string_view reasonCase) {
      if (reason) return false;
      if (reasonCase == "completed") reason = TurnEndReason::completed();
      if (reasonCase == "aborted") reason = TurnEndReason::aborted();
      if (reasonCase == "interrupted") reason = TurnEndReason::interrupted();
      // An unknown case leaves `reason` empty and fails before the cursor is moved further. A
      // known one must hold an empty object, as in `{"completed":{}}`.
      return reason && cursor.take('{') && cursor.take('}');
    });
  });
  // An empty `reason` object runs no callback and so reads without error; the test of `reason`
  // here is what refuses it.
  if (!isRead || !turnId || !reason) return std::nullopt;
  return AgentEvent::turnEnded({std::move(*turnId), std::move(*reason)});
}

std::optional<AgentEvent> readPrompted(JsonCursor& cursor, const LineOrigin& origin) {
  std::optional<TurnID> turnId;
  std::optional<std::string> messageId;
  std::optional<std::vector<AgentContent>> content;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "turnId") return readOnce(cursor, turnId);
    if (name == "messageId") return readOnce(cursor, messageId);
    if (name != "content" || content) return false;
    content = readContents(cursor, origin);
    return content.has_value();
  });
  // The message id may be missing and is passed on as none. An empty content list counts as
  // present.
  if (!isRead || !turnId || !content) return std::nullopt;
  return AgentEvent::prompted({std::move(*turnId), std::move(messageId), std::move(*content)});
}

std::optional<AgentEvent> readToolCallExecutionCompleted(JsonCursor& cursor,
                                                         const LineOrigin& origin) {
  std::optional<ToolCallID> callId;
  std::optional<std::vector<AgentContent>> content;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "callId") return readOnce(cursor, callId);
    if (name != "result" || content) return false;
    // Only a success; a failure is left to the full reader.
    bool isSuccess = false;
    return cursor.readObject([&](std::string_view resultCase) {
      // The success payload names its member "content", with no "_0" level:
      // `{"success":{"content":[]}}`.
      if (isSuccess || resultCase != "success") return false;
      isSuccess = true;
      return cursor.readObject([&](std::string_view member) {
        if (member != "content" || content) return false;
        content = readContents(cursor, origin);
        return content.has_value();
      });
    });
  });
  // Testing `content` also refuses `{}` and `{"success":{}}`, which read without error but deliver
  // nothing.
  if (!isRead || !callId || !content) return std::nullopt;
  return AgentEvent::toolCallExecutionCompleted(
      {std::move(*callId), ToolCallResult::success(std::move(*content))});
}

// The arguments are any JSON, so their text goes to the full parser; `line` is the whole line,
// whose nesting the full reader checks before anything else.
std::optional<AgentEvent> readToolCallCompleted(JsonCursor& cursor, std::string_view line) {
  std::optional<TurnID> turnId;
  std::optional<ToolCallID> callId;
  std::optional<LLMCallID> llmCallId;
  std::optional<std::string> toolName;
  std::optional<std::string_view> arguments;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "turnId") return readOnce(cursor, turnId);
    if (name == "callId") return readOnce(cursor, callId);
    if (name == "llmCallId") return readOnce(cursor, llmCallId);
    if (name == "name") return readOnce(cursor, toolName);
    if (name != "arguments" || arguments) return false;
    // Only the extent of the value is taken here. Parsing waits until the other members are known
    // to be complete, so an unusable event costs no parse.
    arguments = cursor.skipValue();
    return arguments.has_value();
  });
  if (!isRead || !turnId || !callId || !llmCallId || !toolName || !arguments) return std::nullopt;
  // Arguments shallow enough by themselves are still refused when the whole line is nested too
  // deeply, so both ways of reading a line apply the same limit.
  if (!platform::isWithinJsonDepthLimit(line)) return std::nullopt;
  try {
    // Decoded before the ids are moved out. Only JsonDecodingError is turned into an empty result;
    // other exceptions pass through to the caller.
    auto value = platform::decode<JSONValue>(platform::parseJson(*arguments));
    return AgentEvent::toolCallCompleted({std::move(*turnId), std::move(*callId),
                                          std::move(*llmCallId), std::move(*toolName),
                                          std::move(value)});
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;  // the full reader reports it, with the path to it
  }
}

// Takes an array of strings by the same steps as readContents: an empty list is accepted, while a
// trailing comma or another kind of element is not.
std::optional<std::vector<std::string>> readStrings(JsonCursor& cursor) {
  std::vector<std::string> strings;
  if (!cursor.take('[')) return std::nullopt;
  if (cursor.take(']')) return strings;
  do {
    auto text = cursor.readString();
    if (!text) return std::nullopt;
    strings.push_back(std::move(*text));
  } while (cursor.take(','));
  if (!cursor.take(']')) return std::nullopt;
  return strings;
}

std::optional<Model::Cost> readModelCost(JsonCursor& cursor) {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cacheRead;
  std::optional<double> cacheWrite;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "input") return readOnce(cursor, input);
    if (name == "output") return readOnce(cursor, output);
    if (name == "cacheRead") return readOnce(cursor, cacheRead);
    if (name == "cacheWrite") return readOnce(cursor, cacheWrite);
    return false;
  });
  // The four prices are required, so a missing one is not read as zero.
  if (!isRead || !input || !output || !cacheRead || !cacheWrite) return std::nullopt;
  return Model::Cost{*input, *output, *cacheRead, *cacheWrite};
}

std::optional<std::map<std::string, std::string>> readHeaders(JsonCursor& cursor) {
  std::map<std::string, std::string> headers;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    auto value = cursor.readString();
    // emplace reports false for a name already in the map, so a repeated header refuses the object
    // instead of dropping one of the values.
    return value && headers.emplace(std::string(name), std::move(*value)).second;
  });
  if (!isRead) return std::nullopt;
  return headers;
}

// Accepts only the members named below. If the writer gains a member without a line here, the
// direct read gives up and the event goes through parseEvent, which is slower.
std::optional<Model> readModel(JsonCursor& cursor) {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> api;
  std::optional<std::string> provider;
  std::optional<std::string> baseUrl;
  std::optional<bool> reasoning;
  std::optional<std::vector<std::string>> input;
  std::optional<int64_t> contextWindow;
  std::optional<int64_t> maxTokens;
  std::optional<Model::Cost> cost;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::string> promptCaching;
  std::optional<bool> costReportedByServer;
  const bool isRead = cursor.readObject([&](std::string_view member) {
    if (member == "id") return readOnce(cursor, id);
    if (member == "name") return readOnce(cursor, name);
    if (member == "api") return readOnce(cursor, api);
    if (member == "provider") return readOnce(cursor, provider);
    if (member == "baseUrl") return readOnce(cursor, baseUrl);
    if (member == "reasoning") return readOnce(cursor, reasoning);
    if (member == "contextWindow") return readOnce(cursor, contextWindow);
    if (member == "maxTokens") return readOnce(cursor, maxTokens);
    if (member == "promptCaching") return readOnce(cursor, promptCaching);
    if (member == "costReportedByServer") return readOnce(cursor, costReportedByServer);
    // These three have readers of their own, so the guard against a repeat is written out. A
    // repeated member fails its condition, matches none of the remaining tests and ends at the
    // false below.
    if (member == "input" && !input) return (input = readStrings(cursor)).has_value();
    if (member == "cost" && !cost) return (cost = readModelCost(cursor)).has_value();
    if (member == "headers" && !headers) return (headers = readHeaders(cursor)).has_value();
    return false;
  });
  // `headers` and `promptCaching` are left out of this test because a model may lack them. Missing
  // headers stay none, which is distinct from an empty map.
  if (!isRead || !id || !name || !api || !provider || !baseUrl || !reasoning || !input ||
      !contextWindow || !maxTokens || !cost || !costReportedByServer) {
    return std::nullopt;
  }
  Model model;
  model.id = std::move(*id);
  model.name = std::move(*name);
  model.api = std::move(*api);
  model.provider = std::move(*provider);
  model.baseUrl = std::move(*baseUrl);
  model.reasoning = *reasoning;
  model.input = std::move(*input);
  model.contextWindow = *contextWindow;
  model.maxTokens = *maxTokens;
  model.cost = *cost;
  model.headers = std::move(headers);
  model.promptCaching = std::move(promptCaching);
  model.costReportedByServer = *costReportedByServer;
  return model;
}

std::optional<AgentEvent> readLlmCallCompleted(JsonCursor& cursor) {
  std::optional<LLMCallID> id;
  std::optional<std::string> purposeText;
  std::optional<Model> model;
  std::optional<std::string> providerResponseId;
  std::optional<Usage> usage;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "id") return readOnce(cursor, id);
    if (name == "purpose") return readOnce(cursor, purposeText);
    if (name == "providerResponseId") return readOnce(cursor, providerResponseId);
    if (name == "model" && !model) return (model = readModel(cursor)).has_value();
    if (name == "usage" && !usage) return (usage = readUsageDirectly(cursor)).has_value();
    return false;
  });
  // The usage and the provider's response id may be missing and are then passed on as none.
  if (!isRead || !id || !purposeText || !model) return std::nullopt;
  const auto purpose = llmRunPurposeFromString(*purposeText);
  // A purpose text that is not recognised gives up here instead of falling back to some default.
  if (!purpose) return std::nullopt;
  return AgentEvent::llmCallCompleted({std::move(*id), *purpose, std::move(*model),
                                       std::move(providerResponseId), std::move(usage)});
}

// `{"<case>":{"_0":{…}}}` for the cases read here; nothing for any other.
std::optional<AgentEvent> readEventDirectly(std::string_view text, const LineOrigin& origin) {
  JsonCursor cursor(text);
  std::optional<AgentEvent> event;
  // The name is compared with each case in turn and at most one matches. With no match the payload
  // is left unread and `event` stays empty, which ends the read.
  const bool isRead = readCasePayload(cursor, [&](std::string_view caseName) {
    if (caseName == "contentCompleted") event = readContentCompleted(cursor);
    if (caseName == "reasoningCompleted") event = readReasoningCompleted(cursor);
    if (caseName == "turnEnded") event = readTurnEnded(cursor);
    if (caseName == "prompted") event = readPrompted(cursor, origin);
    if (caseName == "toolCallExecutionCompleted") {
      event = readToolCallExecutionCompleted(cursor, origin);
    }
    // Given the whole line, not the event's slice, because the nesting limit is measured on the
    // line.
    if (caseName == "toolCallCompleted") event = readToolCallCompleted(cursor, origin.line);
    if (caseName == "llmCallCompleted") event = readLlmCallCompleted(cursor);
    return event.has_value();
  });
  // Text left over after the closing brace makes the event unusable even though its payload was
  // read.
  if (!isRead || !cursor.isAtEnd()) return std::nullopt;
  return event;
}

// Any other event: only its own text is parsed into a document, the rest of the line is not.
std::optional<AgentEvent> parseEvent(std::string_view text, std::string_view line) {
  // The whole line's nesting, as the full reader checks it: the event alone is a level less.
  if (!platform::isWithinJsonDepthLimit(line)) return std::nullopt;
  try {
    // No line origin is handed over here, so media in an event decoded this way cannot be recorded
    // by its place in the file.
    return platform::decode<AgentEvent>(platform::parseJson(text));
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;  // the full reader reports it, with the path to it
  }
}

}  // namespace

// Gives an entry only when the whole line was understood. An empty result does not say that the
// line is damaged, just that it has to be decoded the long way.
std::optional<AgentEventEntry> decodeEventEntryDirectly(
    std::string_view line, const std::optional<StoredLinePlace>& place) {
  JsonCursor cursor(line);
  std::optional<std::string> type;
  std::optional<std::string> timestamp;
  std::optional<AgentEventID> id;
  std::optional<AgentSessionID> sessionId;
  std::optional<AgentEventSegmentID> segmentId;
  std::optional<AgentEventID> parentId;
  std::optional<std::string_view> eventText;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "type") return readOnce(cursor, type);
    if (name == "timestamp") return readOnce(cursor, timestamp);
    if (name == "id") return readOnce(cursor, id);
    if (name == "sessionId") return readOnce(cursor, sessionId);
    if (name == "segmentId") return readOnce(cursor, segmentId);
    if (name == "parentId") return readOnce(cursor, parentId);
    if (name != "event" || eventText) return false;
    // The event is skipped for now, so the members may come in any order and the event is not
    // decoded for a line that fails the checks below.
    eventText = cursor.skipValue();
    return eventText.has_value();
  });
  // A missing type also compares unequal to "entry" and is refused. The segment and parent ids are
  // not tested, because an entry may lack them.
  if (!isRead || !cursor.isAtEnd() || type != "entry" || !id || !sessionId || !timestamp ||
      !eventText) {
    return std::nullopt;
  }
  const auto storedAt = platform::parseIso8601(*timestamp);
  // Tested before the event is decoded, so an unreadable timestamp costs no further work.
  if (!storedAt) return std::nullopt;
  auto event = readEventDirectly(*eventText, LineOrigin{line, place});
  // The second attempt starts again from the same slice, so it does not matter how far the direct
  // reader got before it gave up.
  if (!event) event = parseEvent(*eventText, line);
  if (!event) return std::nullopt;
  return AgentEventEntry{
      std::move(*id), std::move(*sessionId), std::move(segmentId), std::move(parentId),
      *storedAt,      std::move(*event)};
}

}  // namespace brivel::agent
