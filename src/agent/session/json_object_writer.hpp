#pragma once

// Included by the .cpp files of direct line writers only; it brings in the whole JSON library.

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent::history_coding {

/// Writes one object of a stored document straight into `out`, in the form encodeDocument
/// gives. The caller adds the members in the order their keys sort to, which is what keeps the
/// bytes the same; the closing brace is written when the writer goes.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;
  ~JsonObjectWriter() { out_.push_back('}'); }

  /// Starts a member and gives the text its value is to be appended to.
  std::string& key(std::string_view name) {
    if (!isEmpty_) out_.push_back(',');
    isEmpty_ = false;
    appendString(out_, name);
    out_.push_back(':');
    return out_;
  }
  void text(std::string_view name, std::string_view value) { appendString(key(name), value); }
  void integer(std::string_view name, int64_t value) { key(name) += std::to_string(value); }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  /// In the document's own form ("3.0", "1e-07"); a non-finite number throws
  /// JsonEncodingError.
  void real(std::string_view name, double value) { appendReal(key(name), value); }
  /// A member whose value goes through its JSON document, for the forms written too seldom to
  /// be worth a writer of their own.
  template <class T>
  void encoded(std::string_view name, const T& value) {
    appendDocument(key(name), platform::encode(value));
  }

 private:
  std::string& out_;
  bool isEmpty_ = true;
};

/// Writes `items` as an array, each element by `appendItem(out, item)`.
template <class Items, class AppendItem>
void appendArray(std::string& out, const Items& items, const AppendItem& appendItem) {
  out.push_back('[');
  bool isFirst = true;
  for (const auto& item : items) {
    if (!isFirst) out.push_back(',');
    isFirst = false;
    appendItem(out, item);
  }
  out.push_back(']');
}

}  // namespace brivel::agent::history_coding
