/*
 * Turns a storage failure into JSON under its case name and back, and compares the payloads of its
 * cases. Writing looks the name up by kind() and pairs it with the payload; reading lets the
 * decoded name choose which members are required. Since kind() is the variant's index cast to the
 * enum, the name table, the enum and the variant's alternatives must keep one order.
 */
#include "agent/errors/storage_failure.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Indexed by StorageFailure::Kind.
constexpr std::array<std::string_view, 5> kStorageFailureCaseNames = {
    "sessionNotFound", "sessionCorrupt", "readFailed", "writeFailed", "migrationFailed"};

// Serves the read and write failures, whose payloads have the same two members; the case name
// alone tells them apart in the stored form.
Json pathAndReason(const std::string& path, const std::string& reason) {
  auto payload = Json::object();
  platform::set(payload, "path", path);
  platform::set(payload, "reason", reason);
  return payload;
}

Json encodeStorageFailure(const StorageFailure& failure) {
  auto payload = Json::object();
  if (const auto* missing = failure.getIf<StorageFailure::SessionNotFound>()) {
    platform::set(payload, "path", missing->path);
  } else if (const auto* corrupt = failure.getIf<StorageFailure::SessionCorrupt>()) {
    platform::set(payload, "path", corrupt->path);
    // The line is the one member that may be absent, so the decoder reads it with optional and not
    // with required.
    platform::setIfPresent(payload, "line", corrupt->line);
    platform::set(payload, "reason", corrupt->reason);
  } else if (const auto* read = failure.getIf<StorageFailure::ReadFailed>()) {
    payload = pathAndReason(read->path, read->reason);
  } else if (const auto* write = failure.getIf<StorageFailure::WriteFailed>()) {
    payload = pathAndReason(write->path, write->reason);
  } else if (const auto* migration = failure.getIf<StorageFailure::MigrationFailed>()) {
    platform::set(payload, "fromVersion", migration->fromVersion);
    platform::set(payload, "reason", migration->reason);
  }
  return payload;
}

// The last case is not tested by name: whatever is none of the four names above it is read as
// migrationFailed. A new case therefore needs its own branch here as well as a place in the name
// table.
StorageFailure decodeStorageFailure(std::string_view name, const Json& payload) {
  using platform::required;
  if (name == "sessionNotFound") {
    return StorageFailure::sessionNotFound(required<std::string>(payload, "path"));
  }
  if (name == "sessionCorrupt") {
    // Read in a statement of its own because C++ leaves the order of argument evaluation open; a
    // payload with several bad members thus fails on the path first.
    auto path = required<std::string>(payload, "path");
    auto line = platform::optional<int64_t>(payload, "line");
    return StorageFailure::sessionCorrupt(std::move(path), line,
                                          required<std::string>(payload, "reason"));
  }
  if (name == "readFailed" || name == "writeFailed") {
    auto path = required<std::string>(payload, "path");
    auto reason = required<std::string>(payload, "reason");
    return name == "readFailed" ? StorageFailure::readFailed(std::move(path), std::move(reason))
                                : StorageFailure::writeFailed(std::move(path), std::move(reason));
  }
  auto fromVersion = required<int64_t>(payload, "fromVersion");
  return StorageFailure::migrationFailed(fromVersion, required<std::string>(payload, "reason"));
}

}  // namespace

bool operator==(const StorageFailure::SessionNotFound& left,
                const StorageFailure::SessionNotFound& right) {
  return platform::textEquals(left.path, right.path);
}

bool operator==(const StorageFailure::SessionCorrupt& left,
                const StorageFailure::SessionCorrupt& right) {
  // Two absent lines count as equal, so reports without a line match on path and reason alone.
  return platform::textEquals(left.path, right.path) && left.line == right.line &&
         platform::textEquals(left.reason, right.reason);
}

bool operator==(const StorageFailure::ReadFailed& left, const StorageFailure::ReadFailed& right) {
  return platform::textEquals(left.path, right.path) &&
         platform::textEquals(left.reason, right.reason);
}

bool operator==(const StorageFailure::WriteFailed& left, const StorageFailure::WriteFailed& right) {
  return platform::textEquals(left.path, right.path) &&
         platform::textEquals(left.reason, right.reason);
}

bool operator==(const StorageFailure::MigrationFailed& left,
                const StorageFailure::MigrationFailed& right) {
  return left.fromVersion == right.fromVersion &&
         platform::textEquals(left.reason, right.reason);
}

// The kind is the index into the name table: a readFailed value has index 2 and gets the third
// name.
void to_json(Json& json, const StorageFailure& failure) {
  json =
      platform::encodeCaseKeyed(kStorageFailureCaseNames[static_cast<std::size_t>(failure.kind())],
                                encodeStorageFailure(failure));
}

void from_json(const Json& json, StorageFailure& failure) {
  // Stands outside the try because no case name is known until this call has returned.
  const auto member = platform::decodeCaseKeyed(json, kStorageFailureCaseNames);
  try {
    // Assigned only once the payload has been decoded, so an exception leaves the old value in
    // place. Success replaces it whole, including any cause it held.
    failure = decodeStorageFailure(member.name, member.payload);
  } catch (const platform::JsonDecodingError& error) {
    // Passes the case name on with the error, so that the failure can be placed inside the payload
    // of that case.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
