/*
 * Binds libcurl's functions by name from a library opened at run time and hands out one table of
 * them for the whole process. The first find() does the loading and its outcome is kept, failure
 * included, so a missing library is not tried again. loaded() takes the same path but cannot
 * report failure, so a successful find() has to come first.
 */
#include "platform/http/curl_library.hpp"

#include <cassert>
#include <optional>

#include "platform/dynamic_library.hpp"

namespace brivel::platform {
namespace {

// Adjacent literals join at compile time, so both macros must expand to string literals: "/opt/x"
// and "libcurl.so" would give "/opt/x/libcurl.so".
constexpr const char* kCurlLibraryPath = BRIVEL_LIBCURL_DIRECTORY "/" BRIVEL_LIBCURL_FILE;
constexpr const char* kCurlLibraryFile = BRIVEL_LIBCURL_FILE;

std::optional<CurlLibrary> loadCurl() {
  void* handle = DynamicLibrary::open(kCurlLibraryPath, kCurlLibraryFile);
  if (handle == nullptr) return std::nullopt;
  const auto bind = [handle](const char* name, auto& function) {
    return DynamicLibrary::bind(handle, name, function);
  };
  CurlLibrary library;
  // The chain stops at the first name that fails, leaving the later fields null, so a partial
  // table is never returned. A field added to CurlLibrary needs its own line here, or it stays
  // null while find() still succeeds.
  const bool isComplete = bind("curl_global_init", library.globalInit) &&
                          bind("curl_easy_init", library.easyInit) &&
                          bind("curl_easy_reset", library.easyReset) &&
                          bind("curl_easy_cleanup", library.easyCleanup) &&
                          bind("curl_easy_setopt", library.easySetopt) &&
                          bind("curl_easy_getinfo", library.easyGetinfo) &&
                          bind("curl_easy_strerror", library.easyStrerror) &&
                          bind("curl_multi_init", library.multiInit) &&
                          bind("curl_multi_cleanup", library.multiCleanup) &&
                          bind("curl_multi_add_handle", library.multiAddHandle) &&
                          bind("curl_multi_remove_handle", library.multiRemoveHandle) &&
                          bind("curl_multi_perform", library.multiPerform) &&
                          bind("curl_multi_poll", library.multiPoll) &&
                          bind("curl_multi_wakeup", library.multiWakeup) &&
                          bind("curl_multi_info_read", library.multiInfoRead) &&
                          bind("curl_multi_strerror", library.multiStrerror) &&
                          bind("curl_slist_append", library.slistAppend) &&
                          bind("curl_slist_free_all", library.slistFreeAll);
  // The handle stays open even when incomplete: closing a library that may have started
  // threads of its own is not safe, and the process holds one copy at most.
  if (!isComplete) return std::nullopt;
  return library;
}

}  // namespace

const CurlLibrary* CurlLibrary::find() {
  // Concurrent first callers wait here while one of them runs loadCurl().
  static const std::optional<CurlLibrary> library = loadCurl();
  return library ? &*library : nullptr;
}

const CurlLibrary& CurlLibrary::loaded() {
  const auto* library = find();
  // CurlHttpClient::send upholds this: a null find() becomes CURLE_FAILED_INIT, which it throws
  // before making a transfer.
  assert(library != nullptr && "libcurl is used before a transfer found it");
  return *library;
}

}  // namespace brivel::platform
