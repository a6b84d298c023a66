#include "agent/ai/sse_decoder.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kBlankLine = "\n\n";
constexpr std::string_view kEventField = "event:";
constexpr std::string_view kDataField = "data:";

// The tab and the Unicode space separators other than the ASCII space, in UTF-8.
constexpr std::array<std::string_view, 17> kOtherBlanks = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\t"};

// Every blank but the space and the tab starts with one of these lead bytes and ends with a
// byte of 0x80 or more, so most texts are told apart from all of them by one byte.
bool mayStartOtherBlank(char first) {
  const auto byte = static_cast<unsigned char>(first);
  return first == '\t' || (byte >= 0xC2 && byte <= 0xE3);
}

std::size_t leadingBlankLength(std::string_view text) {
  if (text.empty()) return 0;
  if (text.front() == ' ') return 1;
  if (!mayStartOtherBlank(text.front())) return 0;
  for (const auto blank : kOtherBlanks) {
    if (text.starts_with(blank)) return blank.size();
  }
  return 0;
}

std::size_t trailingBlankLength(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == ' ') return 1;
  if (text.back() != '\t' && static_cast<unsigned char>(text.back()) < 0x80) return 0;
  for (const auto blank : kOtherBlanks) {
    if (text.ends_with(blank)) return blank.size();
  }
  return 0;
}

std::string_view trimBlanks(std::string_view text) {
  while (const auto length = leadingBlankLength(text)) text.remove_prefix(length);
  while (const auto length = trailingBlankLength(text)) text.remove_suffix(length);
  return text;
}

std::string_view dropLeadingSpacesAndTabs(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

void SSEDecoder::push(std::string_view text, const EventSink& onEvent) {
  appendNormalizingLineEnds(text);
  deliverCompleteBlocks(onEvent);
  if (buffer_.size() > kMaxBlockBytes) {
    throw AgentError::streamProtocol(
        fmt::format("A server-sent event exceeds {} MiB", kMaxBlockBytes >> 20));
  }
}

void SSEDecoder::finish(const EventSink& onEvent) {
  deliverCompleteBlocks(onEvent);
  const auto rest = std::exchange(buffer_, std::string());
  searchedLength_ = 0;
  if (!rest.empty() && parseEvent(rest, event_)) onEvent(event_);
}

void SSEDecoder::appendNormalizingLineEnds(std::string_view text) {
  // The buffer never holds a carriage-return line-feed pair, so only a carriage return left at
  // its end can pair with the new text.
  if (!buffer_.empty() && buffer_.back() == '\r' && text.starts_with('\n')) {
    buffer_.pop_back();
    searchedLength_ = std::min(searchedLength_, buffer_.size());
  }
  // Copied in runs between carriage returns, which are rare in practice.
  for (;;) {
    const auto carriageReturn = text.find('\r');
    buffer_.append(text.substr(0, carriageReturn));
    if (carriageReturn == std::string_view::npos) return;
    text.remove_prefix(carriageReturn + 1);
    if (!text.starts_with('\n')) buffer_.push_back('\r');
  }
}

void SSEDecoder::deliverCompleteBlocks(const EventSink& onEvent) {
  std::size_t start = 0;
  // A line feed at the end of the searched text may begin a blank line with the next one.
  auto searchFrom = searchedLength_ > 0 ? searchedLength_ - 1 : 0;
  try {
    for (;;) {
      const auto end = buffer_.find(kBlankLine, searchFrom);
      if (end == std::string::npos) break;
      const auto block = std::string_view(buffer_).substr(start, end - start);
      start = end + kBlankLine.size();
      searchFrom = start;
      if (parseEvent(block, event_)) onEvent(event_);
    }
  } catch (...) {
    // The rest of this text's blocks go with the one whose delivery failed.
    buffer_.erase(0, endOfCompleteBlocks(start, searchFrom));
    searchedLength_ = buffer_.size();
    throw;
  }
  // One erase per push, however many blocks it completed.
  if (start > 0) buffer_.erase(0, start);
  searchedLength_ = buffer_.size();
}

std::size_t SSEDecoder::endOfCompleteBlocks(std::size_t start, std::size_t searchFrom) const {
  for (;;) {
    const auto end = buffer_.find(kBlankLine, searchFrom);
    if (end == std::string::npos) return start;
    start = end + kBlankLine.size();
    searchFrom = start;
  }
}

bool SSEDecoder::parseEvent(std::string_view block, SSEEvent& event) {
  event.data.clear();
  bool hasName = false;
  bool hasData = false;
  while (true) {
    const auto lineEnd = block.find('\n');
    const auto line = block.substr(0, lineEnd);
    if (line.starts_with(kEventField)) {
      if (!event.event) event.event.emplace();
      event.event->assign(trimBlanks(line.substr(kEventField.size())));
      hasName = true;
    } else if (line.starts_with(kDataField)) {
      if (hasData) event.data.push_back('\n');
      event.data.append(dropLeadingSpacesAndTabs(line.substr(kDataField.size())));
      hasData = true;
    }
    if (lineEnd == std::string_view::npos) break;
    block.remove_prefix(lineEnd + 1);
  }
  if (!hasName) event.event.reset();
  return hasData;
}

}  // namespace brivel::agent
