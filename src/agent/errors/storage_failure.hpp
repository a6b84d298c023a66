#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why an operation on a stored session or store failed. Carried whole by AgentError and
/// AgentFailure, and stored inside failure events as `{"caseName":{payload}}`. A plain
/// immutable value; `path` is free text naming the file or store concerned. A failure made
/// from a thrown error also holds that error (cause()), so that a client can tell what
/// happened by its type and case rather than by the words of `reason`.
class StorageFailure {
 public:
  enum class Kind { sessionNotFound, sessionCorrupt, readFailed, writeFailed, migrationFailed };

  struct SessionNotFound {
    std::string path;
    friend bool operator==(const SessionNotFound& left, const SessionNotFound& right);
  };
  /// `line`, when given, is the line of the file at which the damage was found.
  struct SessionCorrupt {
    std::string path;
    std::optional<int64_t> line;
    std::string reason;
    friend bool operator==(const SessionCorrupt& left, const SessionCorrupt& right);
  };
  struct ReadFailed {
    std::string path;
    std::string reason;
    friend bool operator==(const ReadFailed& left, const ReadFailed& right);
  };
  struct WriteFailed {
    std::string path;
    std::string reason;
    friend bool operator==(const WriteFailed& left, const WriteFailed& right);
  };
  struct MigrationFailed {
    int64_t fromVersion = 0;
    std::string reason;
    friend bool operator==(const MigrationFailed& left, const MigrationFailed& right);
  };

  static StorageFailure sessionNotFound(std::string path) {
    return StorageFailure(SessionNotFound{std::move(path)});
  }
  static StorageFailure sessionCorrupt(std::string path, std::optional<int64_t> line,
                                       std::string reason) {
    return StorageFailure(SessionCorrupt{std::move(path), line, std::move(reason)});
  }
  static StorageFailure readFailed(std::string path, std::string reason) {
    return StorageFailure(ReadFailed{std::move(path), std::move(reason)});
  }
  static StorageFailure writeFailed(std::string path, std::string reason) {
    return StorageFailure(WriteFailed{std::move(path), std::move(reason)});
  }
  static StorageFailure migrationFailed(int64_t fromVersion, std::string reason) {
    return StorageFailure(MigrationFailed{fromVersion, std::move(reason)});
  }

  /// `sessionNotFound` with an empty path; exists so that readers can fill a value in place.
  StorageFailure() = default;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  /// The same failure, made from the thrown error `cause`.
  [[nodiscard]] StorageFailure causedBy(std::exception_ptr cause) const {
    auto failure = *this;
    failure.cause_ = std::move(cause);
    return failure;
  }
  /// The error this failure was made from in this process, or null: a failure read back from
  /// storage, or made without one, has none. Never stored and never compared; the error is
  /// only read, so copies may be handed between threads.
  [[nodiscard]] const std::exception_ptr& cause() const noexcept { return cause_; }

  /// Same case and equal payload; an absent line never equals a present one, even 0.
  bool operator==(const StorageFailure& other) const { return case_ == other.case_; }

 private:
  using Case =
      std::variant<SessionNotFound, SessionCorrupt, ReadFailed, WriteFailed, MigrationFailed>;
  explicit StorageFailure(Case value) : case_(std::move(value)) {}

  Case case_;
  std::exception_ptr cause_;
};

void to_json(Json& json, const StorageFailure& failure);
void from_json(const Json& json, StorageFailure& failure);

}  // namespace brivel::agent
