#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "agent/session/branch_summary_entry.hpp"
#include "agent/session/compaction_entry.hpp"
#include "agent/session/context_entry.hpp"
#include "agent/session/custom_entry.hpp"
#include "agent/session/custom_message_entry.hpp"
#include "agent/session/label_entry.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/model_change_entry.hpp"
#include "agent/session/reasoning_level_change_entry.hpp"
#include "agent/session/session_info_entry.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One node of a session's tree: exactly one record of one of the ten kinds, linked to its
/// parent by id. Its JSON is one flat object whose "type" names the kind beside the record's
/// own keys. Made by SessionManager, stored by the history stores and never changed.
/// A plain value; copies are independent.
class SessionEntry {
 public:
  using Storage =
      std::variant<MessageEntry, ModelChangeEntry, ReasoningLevelChangeEntry, CompactionEntry,
                   BranchSummaryEntry, ContextEntry, CustomEntry, CustomMessageEntry,
                   LabelEntry, SessionInfoEntry>;

  static SessionEntry message(MessageEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry modelChange(ModelChangeEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry reasoningLevelChange(ReasoningLevelChangeEntry entry) {
    return SessionEntry(std::move(entry));
  }
  static SessionEntry compaction(CompactionEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry branchSummary(BranchSummaryEntry entry) {
    return SessionEntry(std::move(entry));
  }
  static SessionEntry context(ContextEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry custom(CustomEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry customMessage(CustomMessageEntry entry) {
    return SessionEntry(std::move(entry));
  }
  static SessionEntry label(LabelEntry entry) { return SessionEntry(std::move(entry)); }
  static SessionEntry sessionInfo(SessionInfoEntry entry) { return SessionEntry(std::move(entry)); }

  /// An empty message entry; exists so that readers can fill a value in place.
  SessionEntry() = default;
  explicit SessionEntry(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const std::string& id() const noexcept;
  [[nodiscard]] const std::optional<std::string>& parentId() const noexcept;
  /// Milliseconds since 1970.
  [[nodiscard]] int64_t timestamp() const noexcept;
  /// The kind's "type" text ("message", "model_change", ...); the history store also files
  /// entries under it.
  [[nodiscard]] std::string_view wireType() const noexcept;

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  /// The kind as its place among Storage's alternatives.
  [[nodiscard]] std::size_t kind() const noexcept { return storage_.index(); }
  /// The place among Storage's alternatives of the kind whose "type" text is `wireType`;
  /// nothing for a text that names no kind.
  [[nodiscard]] static std::optional<std::size_t> kindOfWireType(std::string_view wireType) noexcept;
  /// The place among Storage's alternatives of kind T.
  template <class T, std::size_t Index = 0>
  [[nodiscard]] static constexpr std::size_t kindOf() noexcept {
    if constexpr (std::is_same_v<std::variant_alternative_t<Index, Storage>, T>) {
      return Index;
    } else {
      return kindOf<T, Index + 1>();
    }
  }

  /// The record when the entry is of kind T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  /// Same kind and equal records, field by field.
  bool operator==(const SessionEntry&) const = default;

 private:
  Storage storage_;
};

/// Writes "type" first, then the record's keys into the same object.
void to_json(Json& json, const SessionEntry& entry);
/// Reads "type" (required text, matched exactly) before anything else; a text that names no
/// kind is dataCorrupted at "type" with "Unknown SessionEntry type: " and the text.
void from_json(const Json& json, SessionEntry& entry);

}  // namespace brivel::agent
