/*
 * Finds a call's entry by id, then moves it to the front if it still matches or replaces it with a
 * new reading. Each insertion and removal also adjusts `writtenBytes_`, which must stay the sum
 * over all entries.
 */
#include "chat/cards/tool_call_arguments_cache.hpp"

#include <utility>

namespace brivel::chat {
namespace {

std::size_t writtenSize(const ToolCallArguments& arguments) {
  return arguments.written ? arguments.written->size() : 0;
}

}  // namespace

std::shared_ptr<const ToolCallArguments> ToolCallArgumentsCache::read(
    const ChatToolActivity& activity) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->id != activity.id) continue;
    // The copies of one call's arguments share their bytes and compare without reading them;
    // arguments that grew differ in size.
    if (entry->name == activity.name && entry->source == activity.arguments) {
      entries_.splice(entries_.begin(), entries_, entry);
      return entry->reading;
    }
    // Subtracted before the erase, which destroys the entry and its size.
    writtenBytes_ -= writtenSize(*entry->reading);
    entries_.erase(entry);
    break;
  }
  auto reading = std::make_shared<const ToolCallArguments>(ToolCallArguments::read(activity));
  writtenBytes_ += writtenSize(*reading);
  entries_.push_front({activity.id, activity.name, activity.arguments, reading});
  trim();
  return reading;
}

void ToolCallArgumentsCache::trim() {
  // The front entry's bytes are left out: 100 MiB in front of 10 MiB stays, but behind a newer
  // call the 110 MiB exceed 64 and entries go from the back.
  while (entries_.size() > 1 &&
         (entries_.size() > kCapacity || writtenBytes_ - writtenSize(*entries_.front().reading) >
                                             kMaxWrittenBytes)) {
    writtenBytes_ -= writtenSize(*entries_.back().reading);
    entries_.pop_back();
  }
}

}  // namespace brivel::chat
