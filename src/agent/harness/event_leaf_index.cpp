#include "agent/harness/event_leaf_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "agent/harness/event_log_files.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_string_writer.hpp"

namespace brivel::agent {

EventLeafIndex::EventLeafIndex(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  reload();
}

void EventLeafIndex::mapEntry(const std::string& entryId,
                              const std::optional<AgentEventID>& eventId) {
  {
    std::scoped_lock lock(mutex_);
    mapEntryLocked(entryId, eventId);
  }
  // Written as dumpJson writes {"entry":…,"event":…}, without building the document: a record
  // is stored at every step.
  std::string line = R"({"entry":)";
  platform::appendJsonString(line, entryId, platform::JsonSolidus::plain);
  if (eventId) {
    line += R"(,"event":)";
    platform::appendJsonString(line, eventId->rawValue, platform::JsonSolidus::plain);
  }
  line += "}\n";
  appendLine(line);
}

void EventLeafIndex::mapEntryLocked(const std::string& entryId,
                                    std::optional<AgentEventID> eventId) {
  if (eventId) entryByEvent_.insert_or_assign(eventId->rawValue, entryId);
  const auto [held, isNew] = eventByEntry_.try_emplace(entryId, eventId);
  if (isNew) return;
  if (held->second && held->second != eventId) {
    auto& earlier = earlierEventsByEntry_[entryId];
    std::erase(earlier, *held->second);
    if (eventId) std::erase(earlier, *eventId);
    earlier.insert(earlier.begin(), *held->second);
  }
  held->second = std::move(eventId);
}

std::vector<AgentEventID> EventLeafIndex::earlierEventsFor(const std::string& entryId) const {
  std::scoped_lock lock(mutex_);
  const auto found = earlierEventsByEntry_.find(entryId);
  if (found == earlierEventsByEntry_.end()) return {};
  return found->second;
}

std::optional<std::string> EventLeafIndex::entryAt(const AgentEventID& eventId) const {
  std::scoped_lock lock(mutex_);
  const auto found = entryByEvent_.find(eventId.rawValue);
  if (found == entryByEvent_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::optional<AgentEventID>> EventLeafIndex::eventFor(
    const std::string& entryId) const {
  std::scoped_lock lock(mutex_);
  const auto found = eventByEntry_.find(entryId);
  if (found == eventByEntry_.end()) return std::nullopt;
  return found->second;
}

void EventLeafIndex::mapTurn(const std::string& turnId, const std::string& entryId) {
  {
    std::scoped_lock lock(mutex_);
    if (!entryByTurn_.emplace(turnId, entryId).second) return;
  }
  appendLine(platform::dumpJson(Json{{"turn", turnId}, {"entry", entryId}}) + "\n");
}

std::optional<std::string> EventLeafIndex::entryForTurn(const std::string& turnId) const {
  std::scoped_lock lock(mutex_);
  const auto found = entryByTurn_.find(turnId);
  if (found == entryByTurn_.end()) return std::nullopt;
  return found->second;
}

void EventLeafIndex::reload() {
  if (!file_) return;
  std::optional<std::string> contents;
  try {
    contents = platform::readFileIfExists(*file_, event_log_files::kMaxEventLogFileBytes);
  } catch (const std::exception&) {
    return;  // Unreadable: the index starts empty, as for a session recorded without one.
  }
  if (!contents) return;
  std::scoped_lock lock(mutex_);
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // A line without its line feed was torn by a crash mid-write; it is not taken.
    if (end == std::string_view::npos) break;
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    try {
      const auto record = platform::parseJson(line);
      const auto entry = record.at("entry").get<std::string>();
      if (record.contains("turn")) {
        entryByTurn_.emplace(record.at("turn").get<std::string>(), entry);
        continue;
      }
      std::optional<AgentEventID> event;
      if (record.contains("event")) event = AgentEventID(record.at("event").get<std::string>());
      mapEntryLocked(entry, std::move(event));
    } catch (const std::exception&) {
      continue;  // A damaged line loses only its own record.
    }
  }
}

namespace {

bool endsMidLine(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(descriptor, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

void EventLeafIndex::appendLine(const std::string& line) {
  if (!file_) return;
  std::scoped_lock lock(appendMutex_);
  if (!appender_.isOpen()) {
    appender_.reset(
        ::open(file_->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!appender_.isOpen()) return;
  }
  // One write of a whole line in append mode, so concurrent records (of other windows too)
  // never interleave and a crash can only tear the last line, which reload() skips. A line torn
  // before (a full disk stopping a write part-way) gets a line end first: run into the torn
  // bytes, this record would be lost with them.
  try {
    if (endsMidLine(appender_.get())) {
      platform::writeAll(appender_.get(), "\n" + line);
    } else {
      platform::writeAll(appender_.get(), line);
    }
  } catch (const std::exception&) {
    // Advisory: see the class comment. The next record opens the file afresh.
    appender_.reset();
  }
}

}  // namespace brivel::agent
