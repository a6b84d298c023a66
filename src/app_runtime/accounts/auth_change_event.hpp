#pragma once

namespace brivel::runtime {

/// What happened to the backend session, as the auth client reports it.
enum class AuthChangeEvent {
  initialSession,
  passwordRecovery,
  signedIn,
  signedOut,
  tokenRefreshed,
  userUpdated,
  userDeleted,
  mfaChallengeVerified,
};

}  // namespace brivel::runtime
