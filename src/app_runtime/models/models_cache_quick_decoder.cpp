/*
 * Decodes the model cache in one pass by turning JSON parser events directly into the result. A
 * stack of frames records which object or array is open, and the latest key records which member
 * the next value fills. Each object keeps a bit mask of the keys it has seen, checked when the
 * object closes. A handler that returns false ends the parse, and the partly filled result is
 * dropped.
 */
#include "app_runtime/models/models_cache_quick_decoder.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brivel::runtime {
namespace {

// The members a value can belong to. Each is a bit of the "seen" mask of its object, so a
// repeated member is refused and a missing required one is noticed at the object's end.
enum class CacheMember : std::uint32_t {
  // Has no bit, so it can stand for an unknown key without marking anything as seen.
  none = 0,
  sources = 1U << 0,
  fetchedAt = 1U << 1,
  models = 1U << 2,
  id = 1U << 3,
  provider = 1U << 4,
  name = 1U << 5,
  type = 1U << 6,
  contextWindow = 1U << 7,
  maxOutputTokens = 1U << 8,
  reasoning = 1U << 9,
  input = 1U << 10,
  released = 1U << 11,
  cliRoutes = 1U << 12,
  pricing = 1U << 13,
  // Prices need members of their own: "input" is a list in an entry but a text in its pricing
  // object, and the two are told apart by member alone.
  priceInput = 1U << 14,
  priceOutput = 1U << 15,
  priceCacheRead = 1U << 16,
  priceCacheWrite = 1U << 17,
};

constexpr std::uint32_t cacheMemberBit(CacheMember member) {
  return static_cast<std::uint32_t>(member);
}

// Bits 3 to 10 and bit 12, that is 0x17F8. "released" and "pricing" are left out because an entry
// may lack them.
constexpr std::uint32_t kRequiredEntryMembers =
    cacheMemberBit(CacheMember::id) | cacheMemberBit(CacheMember::provider) |
    cacheMemberBit(CacheMember::name) | cacheMemberBit(CacheMember::type) |
    cacheMemberBit(CacheMember::contextWindow) | cacheMemberBit(CacheMember::maxOutputTokens) |
    cacheMemberBit(CacheMember::reasoning) | cacheMemberBit(CacheMember::input) |
    cacheMemberBit(CacheMember::cliRoutes);
constexpr std::uint32_t kRequiredSourceMembers =
    cacheMemberBit(CacheMember::fetchedAt) | cacheMemberBit(CacheMember::models);

CacheMember entryMemberNamed(std::string_view key) {
  static constexpr std::pair<std::string_view, CacheMember> kEntryMembers[] = {
      {"id", CacheMember::id},
      {"provider", CacheMember::provider},
      {"name", CacheMember::name},
      {"type", CacheMember::type},
      {"context_window", CacheMember::contextWindow},
      {"max_output_tokens", CacheMember::maxOutputTokens},
      {"reasoning", CacheMember::reasoning},
      {"input", CacheMember::input},
      {"released", CacheMember::released},
      {"cli_routes", CacheMember::cliRoutes},
      {"pricing", CacheMember::pricing},
  };
  for (const auto& [name, member] : kEntryMembers) {
    if (name == key) return member;
  }
  return CacheMember::none;
}

CacheMember pricingMemberNamed(std::string_view key) {
  if (key == "input") return CacheMember::priceInput;
  if (key == "output") return CacheMember::priceOutput;
  if (key == "input_cache_read") return CacheMember::priceCacheRead;
  if (key == "input_cache_write") return CacheMember::priceCacheWrite;
  return CacheMember::none;
}

// Fills a ModelsCacheFile from the parser's events. Every handler returns false, which stops
// the parse, at the first thing outside the plain form.
class ModelsCacheSaxHandler final : public nlohmann::json_sax<Json> {
 public:
  // Filled in place while parsing, so it is complete only once the parse has succeeded.
  ModelsCacheFile file;

  bool null() override { return false; }
  bool boolean(bool /*value*/) override { return false; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return false; }
  bool binary(binary_t& /*value*/) override { return false; }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  bool number_integer(number_integer_t value) override { return takeInteger(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // The parser reports non-negative integers as unsigned, so the range must be checked before
    // the cast: 9223372036854775807 passes, 9223372036854775808 stops the parse.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return false;
    return takeInteger(static_cast<int64_t>(value));
  }

  bool string(string_t& value) override {
    // No frame is open when the whole document is a single string.
    if (frames_.empty()) return false;
    switch (frames_.back()) {
      case Frame::source:
        if (member_ != CacheMember::fetchedAt) return false;
        source_->fetchedAt = std::move(value);
        return true;
      case Frame::entry:
        return takeEntryText(std::move(value));
      // Only "input" and "cli_routes" open this frame, so the member is one of the two, and it
      // stays unchanged for every item because no key can occur inside the list.
      case Frame::textList:
        (member_ == CacheMember::input ? entry().input : entry().cliRoutes)
            .push_back(std::move(value));
        return true;
      case Frame::reasoningList: {
        const auto level = agent::reasoningLevelFromString(value);
        if (!level) return false;
        entry().reasoning.push_back(*level);
        return true;
      }
      case Frame::pricing:
        return takePrice(std::move(value));
      case Frame::root:
      case Frame::sources:
      case Frame::models:
        return false;
    }
    return false;
  }

  bool start_object(std::size_t /*size*/) override {
    if (frames_.empty()) return push(Frame::root);
    switch (frames_.back()) {
      case Frame::root:
        return member_ == CacheMember::sources && push(Frame::sources);
      case Frame::sources: {
        // The name was stored by the preceding key event. A source name that occurs twice finds
        // its entry already there and stops the parse, so the later one cannot replace or merge
        // with the earlier.
        const auto [found, isNew] = file.sources.try_emplace(std::move(sourceName_));
        if (!isNew) return false;
        // Map elements keep their address when others are inserted, so the pointer holds for the
        // whole source.
        source_ = &found->second;
        sourceSeen_ = 0;
        return push(Frame::source);
      }
      case Frame::models:
        source_->models.emplace_back();
        // The masks exist once per kind of object, not once per frame, so each new object must
        // clear its own; otherwise the second entry's "id" would look like a repeat.
        entrySeen_ = 0;
        return push(Frame::entry);
      case Frame::entry:
        if (member_ != CacheMember::pricing) return false;
        // Creates the prices before any of them arrives, which takePrice relies on; an empty
        // object therefore still gives a present pricing value.
        entry().pricing.emplace();
        pricingSeen_ = 0;
        return push(Frame::pricing);
      case Frame::source:
      case Frame::textList:
      case Frame::reasoningList:
      case Frame::pricing:
        return false;
    }
    return false;
  }

  bool key(string_t& key) override {
    // Needs no check for an empty stack, since a key can only follow an accepted object start,
    // which pushed a frame.
    switch (frames_.back()) {
      case Frame::root:
        return see(rootSeen_, key == "sources" ? CacheMember::sources : CacheMember::none);
      case Frame::sources:
        // Source names are free text, so they bypass the masks; repeats are caught when the
        // source's object opens.
        sourceName_ = std::move(key);
        return true;
      case Frame::source:
        return see(sourceSeen_, key == "fetched_at" ? CacheMember::fetchedAt
                                : key == "models"   ? CacheMember::models
                                                    : CacheMember::none);
      case Frame::entry:
        return see(entrySeen_, entryMemberNamed(key));
      case Frame::pricing:
        return see(pricingSeen_, pricingMemberNamed(key));
      case Frame::models:
      case Frame::textList:
      case Frame::reasoningList:
        return false;
    }
    return false;
  }

  bool end_object() override {
    const auto frame = frames_.back();
    // Popping first makes the enclosing object or array current again for the next event.
    frames_.pop_back();
    switch (frame) {
      case Frame::root:
        return (rootSeen_ & cacheMemberBit(CacheMember::sources)) != 0;
      case Frame::source:
        return (sourceSeen_ & kRequiredSourceMembers) == kRequiredSourceMembers;
      case Frame::entry:
        // A seen bit is set at the key, but a value of the wrong kind has already stopped the
        // parse, so a full mask means that each required value was taken. An empty list counts as
        // present.
        return (entrySeen_ & kRequiredEntryMembers) == kRequiredEntryMembers;
      case Frame::sources:
      case Frame::pricing:
        return true;
      case Frame::models:
      case Frame::textList:
      case Frame::reasoningList:
        return false;
    }
    return false;
  }

  bool start_array(std::size_t /*size*/) override {
    if (frames_.empty()) return false;
    switch (frames_.back()) {
      case Frame::source:
        return member_ == CacheMember::models && push(Frame::models);
      case Frame::entry:
        if (member_ == CacheMember::reasoning) return push(Frame::reasoningList);
        if (member_ == CacheMember::input || member_ == CacheMember::cliRoutes) {
          return push(Frame::textList);
        }
        return false;
      case Frame::root:
      case Frame::sources:
      case Frame::models:
      case Frame::textList:
      case Frame::reasoningList:
      case Frame::pricing:
        return false;
    }
    return false;
  }

  bool end_array() override {
    // Each accepted array start pushed exactly one frame, so the top one belongs to this array.
    frames_.pop_back();
    return true;
  }

 private:
  // Inside a price object the stack reads root, sources, source, models, entry, pricing.
  enum class Frame { root, sources, source, models, entry, textList, reasoningList, pricing };

  bool push(Frame frame) {
    frames_.push_back(frame);
    return true;
  }

  // Takes `member` as the one the next value belongs to; an unknown or repeated one stops.
  bool see(std::uint32_t& seen, CacheMember member) {
    if (member == CacheMember::none || (seen & cacheMemberBit(member)) != 0) return false;
    seen |= cacheMemberBit(member);
    member_ = member;
    return true;
  }

  // Looked up afresh on each call because adding a model can reallocate the vector. Valid only
  // after the first entry of the current source has opened.
  ModelsCacheEntry& entry() { return source_->models.back(); }

  bool takeEntryText(std::string value) {
    auto& target = entry();
    if (member_ == CacheMember::id) {
      target.id = std::move(value);
    } else if (member_ == CacheMember::provider) {
      target.provider = std::move(value);
    } else if (member_ == CacheMember::name) {
      target.name = std::move(value);
    } else if (member_ == CacheMember::type) {
      target.type = std::move(value);
    } else {
      // Reached when a member that takes a number, a list or an object is given a string.
      return false;
    }
    return true;
  }

  bool takePrice(std::string value) {
    auto& pricing = *entry().pricing;
    if (member_ == CacheMember::priceInput) {
      pricing.input = std::move(value);
    } else if (member_ == CacheMember::priceOutput) {
      pricing.output = std::move(value);
    } else if (member_ == CacheMember::priceCacheRead) {
      pricing.inputCacheRead = std::move(value);
    } else if (member_ == CacheMember::priceCacheWrite) {
      pricing.inputCacheWrite = std::move(value);
    } else {
      return false;
    }
    return true;
  }

  bool takeInteger(int64_t value) {
    // Numbers belong only directly in an entry; this also refuses a document that is a bare
    // number.
    if (frames_.empty() || frames_.back() != Frame::entry) return false;
    auto& target = entry();
    if (member_ == CacheMember::contextWindow) {
      target.contextWindow = value;
    } else if (member_ == CacheMember::maxOutputTokens) {
      target.maxOutputTokens = value;
    } else if (member_ == CacheMember::released) {
      target.released = value;
    } else {
      return false;
    }
    return true;
  }

  std::vector<Frame> frames_;
  // One value serves all depths. Returning from a nested object leaves the inner member here,
  // which does no harm because the outer object's next value is preceded by a key that sets it
  // again.
  CacheMember member_ = CacheMember::none;
  std::string sourceName_;
  ModelsCacheSource* source_ = nullptr;
  std::uint32_t rootSeen_ = 0;
  std::uint32_t sourceSeen_ = 0;
  std::uint32_t entrySeen_ = 0;
  std::uint32_t pricingSeen_ = 0;
};

}  // namespace

std::optional<ModelsCacheFile> ModelsCacheQuickDecoder::decode(std::string_view text) {
  ModelsCacheSaxHandler handler;
  // The parser also demands that the text ends after the root value, so trailing content gives
  // none.
  if (!Json::sax_parse(text, &handler)) return std::nullopt;
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return; without it the whole cache would be copied.
  return std::move(handler.file);
}

}  // namespace brivel::runtime
