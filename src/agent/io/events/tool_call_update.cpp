/*
 * Builds, compares and converts a tool update that is a text delta, a status or progress counts.
 * The factories choose the variant's alternative, kind() reports it, and the pointer accessors
 * expose the payload. Comparison and writing switch on kind() and then dereference the matching
 * accessor, so those two must agree.
 */
#include "agent/io/events/tool_call_update.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kTextDelta = "textDelta";
constexpr std::string_view kStatus = "status";
constexpr std::string_view kProgress = "progress";
// The names the reader accepts; a new case also needs a constant, a Kind and a branch in each
// function below.
constexpr std::array<std::string_view, 3> kToolCallUpdateCaseNames{kTextDelta, kStatus, kProgress};

}  // namespace

ToolCallUpdate ToolCallUpdate::textDelta(std::string text) {
  // TextDelta and Status both hold one string, so the wrapper type is all that tells them apart in
  // the variant.
  return ToolCallUpdate(TextDelta{std::move(text)});
}

ToolCallUpdate ToolCallUpdate::status(std::string text) {
  return ToolCallUpdate(Status{std::move(text)});
}

ToolCallUpdate ToolCallUpdate::progress(int64_t completed, std::optional<int64_t> total) {
  return ToolCallUpdate(Progress{completed, total});
}

ToolCallUpdate::Kind ToolCallUpdate::kind() const noexcept {
  if (std::holds_alternative<Status>(storage_)) return Kind::status;
  if (std::holds_alternative<Progress>(storage_)) return Kind::progress;
  // TextDelta is the first alternative, so a default-constructed update ends here.
  return Kind::textDelta;
}

const std::string* ToolCallUpdate::textDeltaIf() const noexcept {
  const auto* payload = std::get_if<TextDelta>(&storage_);
  return payload == nullptr ? nullptr : &payload->text;
}

const std::string* ToolCallUpdate::statusIf() const noexcept {
  const auto* payload = std::get_if<Status>(&storage_);
  return payload == nullptr ? nullptr : &payload->text;
}

const ToolCallUpdate::Progress* ToolCallUpdate::progressIf() const noexcept {
  return std::get_if<Progress>(&storage_);
}

bool operator==(const ToolCallUpdate& left, const ToolCallUpdate& right) {
  // Must come first: with differing kinds, the accessor called on the right side below would
  // return null and be dereferenced.
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case ToolCallUpdate::Kind::textDelta:
      return platform::textEquals(*left.textDeltaIf(), *right.textDeltaIf());
    case ToolCallUpdate::Kind::status:
      return platform::textEquals(*left.statusIf(), *right.statusIf());
    case ToolCallUpdate::Kind::progress:
      return *left.progressIf() == *right.progressIf();
  }
  // The cases above return for every named Kind; this covers the path the language still allows
  // after the switch.
  return false;
}

void to_json(Json& json, const ToolCallUpdate& update) {
  switch (update.kind()) {
    case ToolCallUpdate::Kind::textDelta:
      // Both text cases use the string itself as payload; progress needs an object because it has
      // two fields.
      json = platform::encodePayload(kTextDelta, *update.textDeltaIf());
      return;
    case ToolCallUpdate::Kind::status:
      json = platform::encodePayload(kStatus, *update.statusIf());
      return;
    case ToolCallUpdate::Kind::progress: {
      const auto& progress = *update.progressIf();
      auto payload = Json::object();
      platform::set(payload, "completed", progress.completed);
      // progress(3, 10) gives a payload of completed 3 and total 10; progress(3) writes completed
      // alone, which keeps an unknown total distinct from 0.
      platform::setIfPresent(payload, "total", progress.total);
      json = platform::encodeCaseKeyed(kProgress, std::move(payload));
      return;
    }
  }
}

void from_json(const Json& json, ToolCallUpdate& update) {
  const auto member = platform::decodeCaseKeyed(json, kToolCallUpdateCaseNames);
  if (member.name == kTextDelta) {
    update = ToolCallUpdate::textDelta(platform::requiredPayload<std::string>(member));
    return;
  }
  if (member.name == kStatus) {
    update = ToolCallUpdate::status(platform::requiredPayload<std::string>(member));
    return;
  }
  // Only progress is left here, because decodeCaseKeyed was given just the three known names.
  try {
    const auto completed = platform::required<int64_t>(member.payload, "completed");
    update =
        ToolCallUpdate::progress(completed, platform::optional<int64_t>(member.payload, "total"));
  } catch (const platform::JsonDecodingError& error) {
    // The fields are read from the bare payload, so the case name is added to the error before it
    // goes on to the caller.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
