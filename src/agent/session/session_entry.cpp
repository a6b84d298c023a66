/*
 * Gives the entry variant its shared accessors and its JSON form. The variant's index links the
 * parts: one table turns it into the "type" text, another into the decoder for that alternative.
 * Encoding puts "type" and the record's own fields in one flat object, and decoding finds the
 * index from "type" and reads the record from that same object.
 */
#include "agent/session/session_entry.hpp"

#include <array>
#include <cstddef>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<SessionEntry::Storage>> kWireTypes = {
    "message", "model_change", "reasoning_level_change", "compaction", "branch_summary",
    "context", "custom",       "custom_message",         "label",      "session_info"};

// Builds the alternative by position, not by type, so the result's index is exactly the one looked
// up from the wire type.
template <std::size_t Index>
SessionEntry decodeAlternative(const Json& json) {
  using Record = std::variant_alternative_t<Index, SessionEntry::Storage>;
  return SessionEntry(SessionEntry::Storage(std::in_place_index<Index>,
                                            platform::decode<Record>(json)));
}

// Turns an index known only at run time into a template argument, through a table with one
// function per alternative. The index is not checked here and must be below the number of
// alternatives; from_json passes its loop index, which is.
template <std::size_t... Indices>
SessionEntry decodeByIndex(const Json& json, std::size_t index,
                           std::index_sequence<Indices...> /*indices*/) {
  using Decoder = SessionEntry (*)(const Json&);
  static constexpr std::array<Decoder, sizeof...(Indices)> kDecoders = {
      &decodeAlternative<Indices>...};
  return kDecoders[index](json);
}

}  // namespace

// The reference points into the held record, so it must not be used after the entry is assigned to
// or destroyed.
const std::string& SessionEntry::id() const noexcept {
  return std::visit([](const auto& record) -> const std::string& { return record.id; },
                    storage_);
}

const std::optional<std::string>& SessionEntry::parentId() const noexcept {
  return std::visit(
      [](const auto& record) -> const std::optional<std::string>& { return record.parentId; },
      storage_);
}

int64_t SessionEntry::timestamp() const noexcept {
  return std::visit([](const auto& record) { return record.timestamp; }, storage_);
}

std::string_view SessionEntry::wireType() const noexcept { return kWireTypes[storage_.index()]; }

// The result is the variant position, so "compaction" gives 3; unlike from_json, an unknown name
// gives none instead of throwing.
std::optional<std::size_t> SessionEntry::kindOfWireType(std::string_view wireType) noexcept {
  for (std::size_t index = 0; index < kWireTypes.size(); ++index) {
    if (kWireTypes[index] == wireType) return index;
  }
  return std::nullopt;
}

void to_json(Json& json, const SessionEntry& entry) {
  json = Json::object();
  platform::set(json, "type", std::string(entry.wireType()));
  // The record writes into the object that already holds "type", so its to_json must add members
  // and not replace the object.
  std::visit([&json](const auto& record) { to_json(json, record); }, entry.storage());
}

void from_json(const Json& json, SessionEntry& entry) {
  platform::requireObject(json);
  const auto type = platform::required<std::string>(json, "type");
  for (std::size_t index = 0; index < kWireTypes.size(); ++index) {
    if (kWireTypes[index] != type) continue;
    // Decoding finishes before the assignment starts, so a record that fails to decode leaves the
    // entry as it was.
    entry = decodeByIndex(json, index,
                          std::make_index_sequence<std::variant_size_v<SessionEntry::Storage>>{});
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown SessionEntry type: " + type)
      .within("type");
}

}  // namespace brivel::agent
