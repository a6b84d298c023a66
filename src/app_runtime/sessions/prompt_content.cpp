/*
 * Converts content blocks into the items of a prompt. promptContent puts the text first and hands
 * each block to promptItem, which picks the kind and passes media on through mediaItem to media,
 * where the source is chosen. An empty optional comes back the same way and drops that block
 * alone, while a decoding failure throws through all of them, so no partial content is returned.
 */
#include "app_runtime/sessions/prompt_content.hpp"

#include <algorithm>

#include "app_runtime/sessions/attachment_error.hpp"
#include "platform/base64.hpp"

namespace brivel::runtime {
namespace {

using agent::AgentContent;
using agent::AgentMedia;
using agent::ContentBlock;

std::optional<AgentMedia> media(const std::optional<std::string>& url,
                                const std::optional<std::string>& data,
                                const std::string& mediaType,
                                const std::optional<std::string>& filename) {
  AgentMedia media;
  media.mediaType = mediaType;
  media.filename = filename;
  // The test is for presence, not text: an empty URL string still wins over data.
  if (url) {
    media.source = AgentMedia::Source::url(*url);
    return media;
  }
  if (!data) return std::nullopt;
  auto unwrapped = *data;
  // Works on a copy, as the block is const: "QUJD\r\nREVG" is decoded as "QUJDREVG", while spaces
  // stay in.
  std::erase_if(unwrapped, [](char c) { return c == '\r' || c == '\n'; });
  auto bytes = platform::decodeBase64(unwrapped);
  if (!bytes) {
    throw AttachmentError::notBase64(mediaType);
  }
  media.source = AgentMedia::Source::bytes(std::move(*bytes));
  return media;
}

// Takes any block type with `url`, `data` and `mediaType` members; a filename must be passed
// separately, as it is not read from the block.
template <class Media>
std::optional<AgentContent> mediaItem(AgentContent::Kind kind, const Media& block,
                                      const std::optional<std::string>& filename = std::nullopt) {
  auto found = media(block.url, block.data, block.mediaType, filename);
  if (!found) return std::nullopt;
  return AgentContent::media(kind, std::move(*found));
}

}  // namespace

std::optional<AgentContent> promptItem(const ContentBlock& block) {
  if (const auto* text = block.getIf<ContentBlock::Text>()) return AgentContent::text(text->text);
  if (const auto* image = block.getIf<ContentBlock::Image>()) {
    return mediaItem(AgentContent::Kind::image, *image);
  }
  if (const auto* audio = block.getIf<ContentBlock::Audio>()) {
    return mediaItem(AgentContent::Kind::audio, *audio);
  }
  if (const auto* video = block.getIf<ContentBlock::Video>()) {
    return mediaItem(AgentContent::Kind::video, *video);
  }
  if (const auto* file = block.getIf<ContentBlock::File>()) {
    return mediaItem(AgentContent::Kind::file, *file, file->filename);
  }
  return std::nullopt;
}

std::vector<AgentContent> promptContent(const std::string& text,
                                        const std::vector<ContentBlock>& blocks) {
  std::vector<AgentContent> content{AgentContent::text(text)};
  for (const auto& block : blocks) {
    if (auto item = promptItem(block)) content.push_back(std::move(*item));
  }
  return content;
}

}  // namespace brivel::runtime
