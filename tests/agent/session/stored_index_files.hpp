#pragma once

// A history's index as its files hold it: the index document and the additions file beside
// it, which a store appends records to between whole writes of the document.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/agent_history_index.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent::history_testing {

inline std::filesystem::path indexAdditionsFile(const std::filesystem::path& root) {
  return root / history_coding::indexAdditionsFileName("index.json");
}

/// The index as a store reads it back: "index.json" with the records of its additions file.
inline AgentHistoryIndex readStoredIndex(const std::filesystem::path& root) {
  auto index = decodeAgentHistoryIndexDocument(readBytes(root / "index.json"));
  (void)readIndexAdditions(readBytes(indexAdditionsFile(root)), index);
  return index;
}

/// `index` as a whole write of the store leaves it: the document, and no additions file.
inline void writeWholeIndex(const std::filesystem::path& root, const AgentHistoryIndex& index) {
  writeBytes(root / "index.json", history_coding::encodeDocument(platform::encode(index)));
  std::filesystem::remove(indexAdditionsFile(root));
}

/// The bytes of both index files, nothing for a file that is not there.
struct StoredIndexFiles {
  std::optional<std::string> document;
  std::optional<std::string> additions;

  bool operator==(const StoredIndexFiles&) const = default;
};

inline StoredIndexFiles readIndexFiles(const std::filesystem::path& root) {
  const auto read = [](const std::filesystem::path& file) -> std::optional<std::string> {
    if (!std::filesystem::exists(file)) return std::nullopt;
    return readBytes(file);
  };
  return {.document = read(root / "index.json"), .additions = read(indexAdditionsFile(root))};
}

/// Puts both files back as `files` holds them.
inline void writeIndexFiles(const std::filesystem::path& root, const StoredIndexFiles& files) {
  const auto write = [](const std::filesystem::path& file, const std::optional<std::string>& bytes) {
    if (bytes) {
      writeBytes(file, *bytes);
    } else {
      std::filesystem::remove(file);
    }
  };
  write(root / "index.json", files.document);
  write(indexAdditionsFile(root), files.additions);
}

}  // namespace brivel::agent::history_testing
