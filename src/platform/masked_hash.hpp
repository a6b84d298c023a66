#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// What a log shows in place of a private text: "<hash:" and sixteen hex digits of the
/// SHA-256 of a salt drawn once per process and the text, then ">". Equal texts give equal
/// hashes within one run, so entries can be matched up, and the salt keeps a short text from
/// being found by hashing guesses. "<hash:unavailable>" when libcrypto cannot be loaded.
[[nodiscard]] std::string maskedHash(std::string_view text);

}  // namespace brivel::platform
