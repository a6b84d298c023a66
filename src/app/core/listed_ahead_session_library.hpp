#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/session/session_library.hpp"

namespace brivel::app {

/// A session library whose first listing of every stored session starts when it is made, on a
/// thread of its own, so that it runs beside the program's own start (the toolkit, the first
/// window) instead of after it. The first such listing asked for is that one, waited for if it
/// is still running; a change made through this library before then (a session created,
/// updated, deleted, forked or imported) sets it aside, and every listing is read afresh from
/// then on. Everything else goes to `library`. Any thread may call it; it joins its thread when
/// it goes.
class ListedAheadSessionLibrary final : public agent::SessionLibrary {
 public:
  explicit ListedAheadSessionLibrary(std::shared_ptr<agent::SessionLibrary> library);
  ~ListedAheadSessionLibrary() override = default;
  ListedAheadSessionLibrary(const ListedAheadSessionLibrary&) = delete;
  ListedAheadSessionLibrary& operator=(const ListedAheadSessionLibrary&) = delete;

  agent::ManagedSession create(const agent::SessionCreateOptions& options) override;
  std::shared_ptr<agent::SessionManager> open(const agent::SessionMetadata& metadata) override;
  agent::SessionListResult list(const agent::SessionListOptions& options) override;
  void updateMetadata(const agent::SessionMetadata& metadata) override;
  void deleteSession(const agent::SessionMetadata& metadata, bool hard) override;
  agent::ManagedSession fork(const agent::SessionMetadata& source,
                             const std::optional<std::string>& entryId,
                             const agent::SessionForkOptions& options) override;
  agent::ManagedSession importFile(const std::filesystem::path& file) override;

 private:
  /// The listing read ahead, once: none when it has been taken or set aside.
  [[nodiscard]] std::optional<std::future<agent::SessionListResult>> takeAhead();
  void setAsideAhead();

  std::shared_ptr<agent::SessionLibrary> library_;
  std::mutex mutex_;
  std::optional<std::future<agent::SessionListResult>> ahead_;
  // Last: it is joined first when this goes, while what it uses is still there.
  std::jthread reader_;
};

}  // namespace brivel::app
