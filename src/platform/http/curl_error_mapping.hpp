#pragma once

#include "platform/http/network_error.hpp"

namespace brivel::platform {

/// The NetworkError for a failed libcurl transfer. `curlCode` is a CURLcode other than
/// CURLE_OK, passed as an int so that this header needs no libcurl header. Codes without a
/// case of their own become NetworkError::Kind::unknown, with libcurl's description of the
/// code as the detail.
[[nodiscard]] NetworkError networkErrorFromCurlCode(int curlCode);

}  // namespace brivel::platform
