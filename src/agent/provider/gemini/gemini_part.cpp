/*
 * Builds Gemini parts and converts them to and from JSON. The factories wrap one alternative of
 * the variant each; to_json picks the member to write from the alternative held, and from_json
 * tries the kinds in a fixed order and fills the part through the same factories. The thought
 * signature lives beside the variant, so it is handled apart from the kind.
 */
#include "agent/provider/gemini/gemini_part.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// A call or response that does not read is not worth failing the whole chunk for: the part
// is then read as an empty text, which changes nothing in the reply.
template <class T>
std::optional<T> geminiReadLeniently(const Json& json, std::string_view key) {
  const auto* member = platform::findMember(json, key);
  // An explicit null counts as absent, so the caller goes on to the next kind.
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return platform::decode<T>(*member);
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

GeminiPart::GeminiPart() : storage_(Text{}) {}

GeminiPart GeminiPart::text(std::string text, bool thought,
                            std::optional<std::string> thoughtSignature) {
  GeminiPart part(Text{std::move(text), thought});
  part.thoughtSignature = std::move(thoughtSignature);
  return part;
}

GeminiPart GeminiPart::inlineData(std::string mimeType, std::string data) {
  return GeminiPart(InlineData{std::move(mimeType), std::move(data)});
}

GeminiPart GeminiPart::functionCall(GeminiFunctionCall call,
                                    std::optional<std::string> thoughtSignature) {
  GeminiPart part(std::move(call));
  part.thoughtSignature = std::move(thoughtSignature);
  return part;
}

GeminiPart GeminiPart::functionResponse(GeminiFunctionResponse response) {
  return GeminiPart(std::move(response));
}

void to_json(Json& json, const GeminiPart& part) {
  json = Json::object();
  // The branches cover the four alternatives of Storage. A new alternative without a branch here
  // would still compile, but would be written as an object without its content.
  if (const auto* text = part.getIf<GeminiPart::Text>()) {
    platform::set(json, "text", text->text);
    if (text->thought) platform::set(json, "thought", true);
  } else if (const auto* media = part.getIf<GeminiPart::InlineData>()) {
    auto inlineData = Json::object();
    platform::set(inlineData, "mimeType", media->mimeType);
    platform::set(inlineData, "data", media->data);
    json["inlineData"] = std::move(inlineData);
  } else if (const auto* call = part.getIf<GeminiFunctionCall>()) {
    platform::set(json, "functionCall", *call);
  } else if (const auto* response = part.getIf<GeminiFunctionResponse>()) {
    platform::set(json, "functionResponse", *response);
  }
  platform::setIfPresent(json, "thoughtSignature", part.thoughtSignature);
}

void from_json(const Json& json, GeminiPart& part) {
  platform::requireObject(json);
  // Read before the kind is known, so that each branch below keeps it. A part holding just
  // {"thoughtSignature": "abc"} ends as an empty text signed "abc", which the reply handler
  // attaches to the last text.
  std::optional<std::string> signature;
  if (const auto* member = platform::findMember(json, "thoughtSignature");
      member != nullptr && member->is_string()) {
    signature = member->get<std::string>();
  }
  // Text wins over a call in the same part. The test is for presence alone, so a null "text"
  // enters this branch and fails instead of falling through.
  if (json.contains("text")) {
    auto text = platform::required<std::string>(json, "text");
    const auto thought = platform::valueOr<bool>(json, "thought", false);
    part = GeminiPart::text(std::move(text), thought, std::move(signature));
    return;
  }
  if (auto call = geminiReadLeniently<GeminiFunctionCall>(json, "functionCall")) {
    part = GeminiPart::functionCall(std::move(*call), std::move(signature));
    return;
  }
  if (auto response = geminiReadLeniently<GeminiFunctionResponse>(json, "functionResponse")) {
    part = GeminiPart::functionResponse(std::move(*response));
    // The factory takes no signature for a response, so it is set afterwards.
    part.thoughtSignature = std::move(signature);
    return;
  }
  // Unknown kinds, inline data and unreadable calls end here.
  part = GeminiPart::text("", false, std::move(signature));
}

}  // namespace brivel::agent
