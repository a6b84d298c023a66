#pragma once

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace brivel::platform {

/// The two functions of OpenSSL's libcrypto the sign-in calls (random bytes for its verifier
/// and the verifier's SHA-256), bound when a sign-in first needs them rather than when the
/// program starts: linked, the library's four megabytes were mapped and relocated before the
/// first window of every start, for a sign-in most starts never make. It stays loaded for the
/// process's life.
struct CryptoLibrary {
  decltype(&RAND_bytes) randomBytes = nullptr;
  decltype(&SHA256) sha256 = nullptr;

  /// Loads libcrypto the first time it is asked for, from any thread; null when the library or
  /// one of these functions is missing.
  static const CryptoLibrary* find();
};

}  // namespace brivel::platform
