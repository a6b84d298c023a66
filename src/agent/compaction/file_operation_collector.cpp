/*
 * Collects paths in three sets, which drop duplicates and keep the paths sorted, and reduces them
 * to two lists on request. Tool calls and earlier summaries may be added in any order, because the
 * sets only grow and the overlap between reading and changing is settled when the lists are made.
 */
#include "agent/compaction/file_operation_collector.hpp"

namespace brivel::agent {

namespace {

void addStringElements(const JSONValue::Object& object, const std::string& key,
                       std::set<std::string>& into) {
  const auto member = object.find(key);
  if (member == object.end()) return;
  const auto* array = member->second.getIf<JSONValue::Array>();
  if (array == nullptr) return;
  for (const auto& element : *array) {
    if (const auto* path = element.getIf<std::string>()) into.insert(*path);
  }
}

}  // namespace

void FileOperationCollector::addToolCalls(const AgentMessage& message) {
  const auto* assistant = message.getIf<AssistantMessage>();
  if (assistant == nullptr) return;
  for (const auto& block : assistant->content) {
    const auto* call = block.getIf<AgentToolCallBlock>();
    if (call == nullptr) continue;
    // Arguments of an unexpected shape skip this call only; the remaining blocks of the message
    // are still looked at.
    const auto* arguments = call->arguments.getIf<JSONValue::Object>();
    if (arguments == nullptr) continue;
    const auto member = arguments->find("path");
    if (member == arguments->end()) continue;
    const auto* path = member->second.getIf<std::string>();
    if (path == nullptr) continue;
    if (call->name == "read") {
      read_.insert(*path);
    } else if (call->name == "write") {
      written_.insert(*path);
    } else if (call->name == "edit") {
      edited_.insert(*path);
    }
  }
}

void FileOperationCollector::addSummaryDetails(const std::optional<JSONValue>& details) {
  if (!details) return;
  const auto* object = details->getIf<JSONValue::Object>();
  if (object == nullptr) return;
  addStringElements(*object, "readFiles", read_);
  // An earlier summary does not tell written files from edited ones. Either set would do, since
  // the lists merge the two.
  addStringElements(*object, "modifiedFiles", edited_);
}

FileOperations FileOperationCollector::lists() const {
  std::set<std::string> modified = written_;
  modified.insert(edited_.begin(), edited_.end());
  FileOperations operations;
  // With a and b read, b written and c edited, a is listed as read, and b and c as modified.
  for (const auto& path : read_) {
    if (modified.count(path) == 0) operations.readFiles.push_back(path);
  }
  operations.modifiedFiles.assign(modified.begin(), modified.end());
  return operations;
}

}  // namespace brivel::agent
