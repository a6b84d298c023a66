/*
 * Maps stored message blocks to their public content. Text is copied directly, while the media
 * types share one helper that picks the source and refuses what it cannot represent. The list form
 * calls the single form for each block and drops the refusals.
 */
#include "agent/harness/content_block_mapping.hpp"

#include <string>
#include <utility>

#include "platform/base64.hpp"

namespace brivel::agent {
namespace {

std::optional<AgentContent> mappedMediaContent(AgentContent::Kind kind,
                                               const std::string& mediaType,
                                               const std::optional<std::string>& data,
                                               const std::optional<std::string>& url) {
  AgentMedia media;
  media.mediaType = mediaType;
  // The URL is tested first, so when both are present the inline data is not even decoded and
  // invalid data does no harm.
  if (url) {
    media.source = AgentMedia::Source::url(*url);
  } else if (!data) {
    return std::nullopt;
  } else if (auto bytes = platform::decodeBase64(*data)) {
    media.source = AgentMedia::Source::bytes(std::move(*bytes));
  } else {
    // Data that does not decode yields no content at all, not media with empty bytes.
    return std::nullopt;
  }
  return AgentContent::media(kind, std::move(media));
}

}  // namespace

std::optional<AgentContent> asAgentContent(const ContentBlock& block) {
  if (const auto* text = block.getIf<ContentBlock::Text>()) return AgentContent::text(text->text);
  if (const auto* image = block.getIf<ContentBlock::Image>()) {
    return mappedMediaContent(AgentContent::Kind::image, image->mediaType, image->data, image->url);
  }
  if (const auto* audio = block.getIf<ContentBlock::Audio>()) {
    return mappedMediaContent(AgentContent::Kind::audio, audio->mediaType, audio->data, audio->url);
  }
  if (const auto* video = block.getIf<ContentBlock::Video>()) {
    return mappedMediaContent(AgentContent::Kind::video, video->mediaType, video->data, video->url);
  }
  if (const auto* file = block.getIf<ContentBlock::File>()) {
    return mappedMediaContent(AgentContent::Kind::file, file->mediaType, file->data, file->url);
  }
  // Reached by a block that is none of the types above.
  return std::nullopt;
}

std::vector<AgentContent> asAgentContents(const std::vector<ContentBlock>& blocks) {
  std::vector<AgentContent> contents;
  contents.reserve(blocks.size());
  for (const auto& block : blocks) {
    // Dropped blocks leave no gap, so an index in the result may differ from the index in
    // `blocks`.
    if (auto content = asAgentContent(block)) contents.push_back(std::move(*content));
  }
  return contents;
}

}  // namespace brivel::agent
