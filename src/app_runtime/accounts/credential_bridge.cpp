/*
 * Applies changes to a JSON file of provider credentials that other programs may read and write
 * too. setBrivelSession and removeCredential only describe a change as a function on the
 * credentials map; mutate runs it on the worker: create the directory, take the lock, read,
 * change, replace. The first step that reports a failure ends the job, so the file is not replaced
 * after a failed read. The outcome then returns through the main executor to recordOutcome, which
 * stores the error text and calls the completion.
 */
#include "app_runtime/accounts/credential_bridge.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCredentialsFilename = "credentials.json";
constexpr std::string_view kCredentialsLockFilename = ".credentials.refresh.lock";
constexpr std::string_view kBrivelProviderId = "brivel";
constexpr auto kLockPollInterval = std::chrono::milliseconds(20);
// The file holds a few tokens per provider.
constexpr std::size_t kMaxCredentialsFileBytes = std::size_t{1} << 20;

std::string bridgeErrorText(std::string_view operation, std::string_view description) {
  std::string text = "CredentialBridge failed to ";
  text += operation;
  text += ": ";
  text += description;
  return text;
}

// Creates the directory and any missing parent, each owner-only; an existing one is kept.
void createOwnerOnlyDirectories(const fs::path& directory) {
  // Grows the path by one component per round, so that each parent exists before its child is
  // made.
  fs::path partial;
  for (const auto& component : directory) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw fs::filesystem_error("mkdir", partial, std::error_code(errno, std::generic_category()));
  }
  // mkdir also answers EEXIST when the name belongs to a plain file, so the final path must still
  // prove to be a directory.
  if (!fs::is_directory(directory)) {
    throw fs::filesystem_error("mkdir", directory,
                               std::make_error_code(std::errc::not_a_directory));
  }
}

// The caller goes on with both held and unavailable; only timedOut stops the change.
enum class CredentialsLock { held, unavailable, timedOut };

// Takes the exclusive lock within `timeout`. A lock file that cannot be opened, or a lock that
// fails for a reason other than another holder, lets the change go on without it; another
// holder that keeps it past the time-out fails the change instead of hanging it.
CredentialsLock lockCredentials(const platform::FileDescriptor& lockFile,
                                std::chrono::milliseconds timeout) {
  if (!lockFile.isOpen()) return CredentialsLock::unavailable;
  // A steady clock keeps the length of the wait independent of changes to the system time.
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A blocking flock has no time-out, so the lock is tried without blocking and polled: 5
    // seconds at 20 ms allow about 250 tries. The deadline is checked after a try, so even a zero
    // time-out makes one attempt.
    if (::flock(lockFile.get(), LOCK_EX | LOCK_NB) == 0) return CredentialsLock::held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return CredentialsLock::unavailable;
    if (std::chrono::steady_clock::now() >= giveUpAt) return CredentialsLock::timedOut;
    std::this_thread::sleep_for(kLockPollInterval);
  }
}

}  // namespace

std::shared_ptr<CredentialBridge> CredentialBridge::create(fs::path globalDir, MainExecutor main,
                                                           std::chrono::milliseconds lockTimeout) {
  return std::shared_ptr<CredentialBridge>(
      new CredentialBridge(std::move(globalDir), std::move(main), lockTimeout));
}

CredentialBridge::CredentialBridge(fs::path globalDir, MainExecutor main,
                                   std::chrono::milliseconds lockTimeout)
    : globalDir_(std::move(globalDir)), main_(std::move(main)), lockTimeout_(lockTimeout) {}

void CredentialBridge::setBrivelSession(const std::optional<BackendSession>& session,
                                        Completion done) {
  if (!session) {
    removeCredential(std::string(kBrivelProviderId), std::move(done));
    return;
  }
  // Truncated toward zero; an expiry beyond the 64-bit range has no whole-second form.
  const auto expiresAt = std::trunc(session->expiresAt);
  // Converting a floating-point value that does not fit into int64_t is undefined behaviour, so
  // this check must come before the cast. The limit 9.2e18 lies just under 2^63, about 9.22e18.
  if (!std::isfinite(expiresAt) || expiresAt < -9.2e18 || expiresAt > 9.2e18) {
    // Reported directly, so done runs before this call returns, unlike the outcome of the file
    // work, which is posted.
    recordOutcome(bridgeErrorText("write credentials", "the session's expiry is not a valid time"),
                  done);
    return;
  }
  auto value = CredentialValue::oauth(session->accessToken, session->refreshToken,
                                      static_cast<int64_t>(expiresAt));
  mutate(
      [value = std::move(value)](Credentials& credentials) {
        credentials.insert_or_assign(std::string(kBrivelProviderId), value);
      },
      std::move(done));
}

void CredentialBridge::removeCredential(const std::string& provider, Completion done) {
  mutate([provider](Credentials& credentials) { credentials.erase(provider); }, std::move(done));
}

void CredentialBridge::mutate(Change change, Completion done) {
  const auto authDir = globalDir_ / "auth";
  // The job gets copies and a weak pointer, so the worker touches no member of the bridge and does
  // not keep it alive.
  worker_.post([authDir, timeout = lockTimeout_, main = main_, weak = weak_from_this(),
                change = std::move(change), done = std::move(done)] {
    // Called on the spot, so each step can leave with its error text. Its end also closes the lock
    // file, which means the lock is released before the outcome is posted.
    const auto failure = [&]() -> std::optional<std::string> {
      try {
        createOwnerOnlyDirectories(authDir);
      } catch (const fs::filesystem_error& error) {
        return bridgeErrorText("create auth directory", error.what());
      }
      // The lock sits on a file of its own because the credentials file is replaced on each write,
      // and a lock on it would stay with the replaced file. O_CLOEXEC keeps a program started
      // meanwhile from inheriting the descriptor and with it the lock.
      const platform::FileDescriptor lockFile(
          ::open((authDir / kCredentialsLockFilename).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      const auto lock = lockCredentials(lockFile, timeout);
      if (lock == CredentialsLock::timedOut) {
        return bridgeErrorText("lock credentials",
                               "another program holds the lock on the credentials file");
      }
      // Closing the lock file at the end of this scope releases the lock.
      const auto file = authDir / kCredentialsFilename;
      // Stays empty when there is no file yet, so the first change creates it.
      Credentials credentials;
      try {
        if (const auto bytes = platform::readFileIfExists(file, kMaxCredentialsFileBytes)) {
          credentials = platform::decode<Credentials>(platform::parseJson(*bytes));
        }
      } catch (const std::exception& error) {
        // Leaving here keeps a file that cannot be read or decoded as it is, instead of
        // overwriting it with only the new entry.
        return bridgeErrorText("read credentials", error.what());
      }
      change(credentials);
      try {
        // nlohmann::json, unlike the ordered kind, writes every object's members sorted.
        const auto document =
            nlohmann::json::parse(platform::dumpJson(platform::encode(credentials)));
        platform::replaceFileAtomically(file, document.dump(2) + "\n",
                                        {.exactMode = 0600});
      } catch (const std::exception& error) {
        return bridgeErrorText("write credentials", error.what());
      }
      return std::nullopt;
    }();
    main.post([weak, failure, done] {
      // If the bridge is gone by now, the outcome is dropped and done is not called.
      if (const auto self = weak.lock()) self->recordOutcome(failure, done);
    });
  });
}

void CredentialBridge::recordOutcome(const std::optional<std::string>& failure,
                                     const Completion& done) {
  // Set before done runs, so the completion can already read the matching error; a success clears
  // the previous one.
  lastError_.set(failure);
  if (done) done(!failure);
}

}  // namespace brivel::runtime
