#include "platform/http/curl_transfer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_error_mapping.hpp"
#include "platform/http/curl_library.hpp"
#include "platform/http/curl_multi_pool.hpp"
#include "platform/http/http_response_head_parser.hpp"
#include "platform/http/network_error.hpp"
#include "platform/http/private_network_address.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// This machine's own addresses. A proxy named in the environment would carry their traffic off
// the machine, and a key sent to a local http:// endpoint would cross the network in clear.
constexpr std::string_view kLoopbackHosts = "127.0.0.0/8,::1,localhost";

// The hosts reached without a proxy: the loopback ones and those of the user's no_proxy, which
// the option replaces and which libcurl reads under both spellings.
std::string hostsWithoutProxy() {
  for (const auto* name : {"no_proxy", "NO_PROXY"}) {
    // getenv is safe against concurrent getenv; nothing in the program changes its environment.
    const auto* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (std::string_view(value) == "*") return "*";
    return fmt::format("{},{}", kLoopbackHosts, value);
  }
  return std::string(kLoopbackHosts);
}

// The handles of one transfer, taken from the client's pool for the while and given back,
// with the connection the transfer leaves open, when the transfer ends. The easy handle of the
// pool's pair is reused: a new one would be allocated, set up and freed with its buffers for
// every request.
class PooledCurlHandles {
 public:
  explicit PooledCurlHandles(CurlMultiPool& pool) : pool_(pool), handles_(pool.take()) {
    if (handles_.multi != nullptr && handles_.easy == nullptr) {
      handles_.easy = CurlLibrary::loaded().easyInit();
    }
  }
  ~PooledCurlHandles() {
    // Reset before it goes back, so an idle handle keeps no pointer to this transfer's
    // callbacks, headers and body, and no option of its request reaches the next one.
    if (handles_.easy != nullptr) CurlLibrary::loaded().easyReset(easy());
    pool_.giveBack(handles_);
  }

  PooledCurlHandles(const PooledCurlHandles&) = delete;
  PooledCurlHandles& operator=(const PooledCurlHandles&) = delete;

  [[nodiscard]] CURLM* multi() const noexcept { return static_cast<CURLM*>(handles_.multi); }
  [[nodiscard]] CURL* easy() const noexcept { return static_cast<CURL*>(handles_.easy); }
  explicit operator bool() const noexcept {
    return handles_.multi != nullptr && handles_.easy != nullptr;
  }

 private:
  CurlMultiPool& pool_;  // borrowed: the client outlives every transfer it runs
  CurlHandlePair handles_;
};

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { CurlLibrary::loaded().slistFreeAll(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const HttpHeader& header) {
    return equalsIgnoringAsciiCase(header.name, name);
  });
}

// One transfer: an easy handle on a multi handle, both held alone for the while, so concurrent
// transfers share nothing; sequential ones share the multi's open connections.
// Lives on the stack of the thread that runs it; every callback runs on that thread, inside
// curl_multi_perform.
class CurlTransfer {
 public:
  enum class Connection { pooled, fresh };

  // Cancellation wakes the poll at once and libcurl shortens the wait for its own timers, so
  // `wakeBackstop` only bounds what a lost wake-up would cost.
  CurlTransfer(const HttpRequest& request, const HttpResponseHandler& handler,
               CurlMultiPool& multis, Connection connection,
               std::chrono::milliseconds wakeBackstop);
  ~CurlTransfer();

  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  HttpResponseHead run(CancellationSignal& signal);
  /// After run threw a lost connection: whether that connection was one kept open from an
  /// earlier request and it failed before any byte of the request went out, as when the
  /// server dropped the connection while it sat idle in the pool. Only such a request is
  /// known not to have reached the server.
  [[nodiscard]] bool wasLostBeforeSending() const;

 private:
  template <typename Value>
  void setOption(CURLoption option, Value value);
  void buildHeaderList();
  void setMethodAndBody();
  void confineToPublicAddresses();

  // Trampolines: libcurl hands back `this` as user data. None lets an exception unwind
  // into libcurl; a handler's exception is kept in callbackError_ and the transfer aborted.
  static size_t onHeaderLine(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded);
  static int onConnected(void* user, char* remoteIp, char* localIp, int remotePort,
                         int localPort);
  static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

  void noteActivity() { lastActivityAt_ = SteadyClock::now(); }
  [[nodiscard]] bool hasIdleTimedOut() const;
  [[nodiscard]] int pollTimeoutMs() const;
  [[nodiscard]] CURLcode takeResult();
  /// Whether any byte of the request (its head or its body) was written to a connection.
  [[nodiscard]] bool hasSentAnything() const;

  // Found before the transfer was made; loaded for the process's life.
  const CurlLibrary& curl_ = CurlLibrary::loaded();
  const HttpRequest& request_;          // borrowed: the caller of run outlives the transfer
  const HttpResponseHandler& handler_;  // borrowed likewise
  std::chrono::milliseconds wakeBackstop_;
  HttpResponseHeadParser headParser_;
  std::optional<HttpResponseHead> head_;
  std::exception_ptr callbackError_;
  bool isConnected_ = false;
  bool hasReceived_ = false;
  bool hasRefusedPrivateAddress_ = false;
  // The connections the request was about to go out on; a second is libcurl sending again.
  int attempts_ = 0;
  bool hasRefusedResend_ = false;
  SteadyClock::time_point lastActivityAt_ = SteadyClock::now();
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;

  // Declaration order is destruction order in reverse: the header list goes first, then the
  // handles (the easy one detached by the destructor) go back to the pool, reset on the way.
  PooledCurlHandles handles_;
  CurlSlist headerList_;
  bool isAttached_ = false;
};

CurlTransfer::CurlTransfer(const HttpRequest& request, const HttpResponseHandler& handler,
                           CurlMultiPool& multis, Connection connection,
                           std::chrono::milliseconds wakeBackstop)
    : request_(request), handler_(handler), wakeBackstop_(wakeBackstop), handles_(multis) {
  if (!handles_) throw NetworkError::unknown("could not create a transfer");
  if (connection == Connection::fresh) setOption(CURLOPT_FRESH_CONNECT, 1L);

  setOption(CURLOPT_URL, request_.url.c_str());
  // Only web addresses, and never a redirect: a key meant for one host must not follow a
  // Location header to another, nor a file:// URL read local files.
  setOption(CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(CURLOPT_FOLLOWLOCATION, 0L);
  setOption(CURLOPT_NOPROXY, hostsWithoutProxy().c_str());
  // Signals are process-wide; several transfers run on several threads.
  setOption(CURLOPT_NOSIGNAL, 1L);
  // Lets cleanup abandon a host lookup still in progress instead of waiting for it, so a
  // cancelled transfer ends at once.
  setOption(CURLOPT_QUICK_EXIT, 1L);
  setOption(CURLOPT_TCP_KEEPALIVE, 1L);
  setOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const auto& timeouts = request_.timeouts;
  if (timeouts.connect) setOption(CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connect->count()));
  if (timeouts.total) setOption(CURLOPT_TIMEOUT_MS, long(timeouts.total->count()));

  // The receive buffer keeps libcurl's default size, split to the chunk size in onBody: the
  // size of a handle that has run a transfer cannot change, and a reset one reads as much as
  // the default, whatever buffer it holds.

  buildHeaderList();
  setOption(CURLOPT_HTTPHEADER, headerList_.get());
  setMethodAndBody();

  setOption(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeaderLine);
  setOption(CURLOPT_HEADERDATA, static_cast<void*>(this));
  setOption(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  setOption(CURLOPT_WRITEDATA, static_cast<void*>(this));
  setOption(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
  setOption(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  setOption(CURLOPT_NOPROGRESS, 0L);
  setOption(CURLOPT_PREREQFUNCTION, &CurlTransfer::onConnected);
  setOption(CURLOPT_PREREQDATA, static_cast<void*>(this));
  if (request_.peerAddresses == PeerAddressPolicy::publicOnly) confineToPublicAddresses();

  const auto added = curl_.multiAddHandle(handles_.multi(), handles_.easy());
  if (added != CURLM_OK) throw NetworkError::unknown(curl_.multiStrerror(added));
  isAttached_ = true;
}

CurlTransfer::~CurlTransfer() {
  if (isAttached_) curl_.multiRemoveHandle(handles_.multi(), handles_.easy());
}

template <typename Value>
void CurlTransfer::setOption(CURLoption option, Value value) {
  const auto result = curl_.easySetopt(handles_.easy(), option, value);
  if (result != CURLE_OK) throw networkErrorFromCurlCode(result);
}

void CurlTransfer::buildHeaderList() {
  const auto append = [this](const std::string& line) {
    auto* extended = curl_.slistAppend(headerList_.get(), line.c_str());
    if (extended == nullptr) throw NetworkError::unknown("out of memory for the request headers");
    (void)headerList_.release();  // the extended list now owns the earlier nodes
    headerList_.reset(extended);
  };
  for (const auto& header : request_.headers) {
    // "Name:" with nothing after it tells libcurl to drop the header; "Name;" sends it empty.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // libcurl would otherwise wait up to a second for "100 Continue" before a large body, and
  // label every body as a web form.
  if (!hasHeader(request_, "Expect")) append("Expect:");
  if (!hasHeader(request_, "Content-Type")) append("Content-Type:");
}

void CurlTransfer::setMethodAndBody() {
  const auto method = request_.method;
  if (method == HttpMethod::head) {
    setOption(CURLOPT_NOBODY, 1L);
    return;
  }
  const bool hasBody = !request_.body.empty() || method == HttpMethod::post ||
                       method == HttpMethod::put || method == HttpMethod::patch;
  if (hasBody) {
    setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.body.size()));
    setOption(CURLOPT_POSTFIELDS, request_.body.data());
  } else {
    setOption(CURLOPT_HTTPGET, 1L);
  }
  if (method != HttpMethod::post && method != HttpMethod::get) {
    setOption(CURLOPT_CUSTOMREQUEST, std::string(toString(method)).c_str());
  } else if (method == HttpMethod::get && hasBody) {
    setOption(CURLOPT_CUSTOMREQUEST, "GET");
  }
}

// The check sits where the socket is opened, after the name was resolved, so a name that
// resolves to a private address (or is rebound to one between two lookups) is refused too.
void CurlTransfer::confineToPublicAddresses() {
  setOption(CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
  setOption(CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
  // Through a proxy the address opened would be the proxy's, and the proxy would resolve the
  // name itself; a pooled connection was checked for another request, if at all.
  setOption(CURLOPT_NOPROXY, "*");
  setOption(CURLOPT_FRESH_CONNECT, 1L);
  setOption(CURLOPT_FORBID_REUSE, 1L);
}

curl_socket_t CurlTransfer::onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& self = *static_cast<CurlTransfer*>(user);
  if (isPrivateNetworkAddress(address->addr)) {
    self.hasRefusedPrivateAddress_ = true;
    return CURL_SOCKET_BAD;
  }
  const auto socket = ::socket(address->family, address->socktype, address->protocol);
  // Child processes the agent starts must not inherit the connection.
  if (socket != CURL_SOCKET_BAD) ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  return socket;
}

size_t CurlTransfer::onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<CurlTransfer*>(user);
  const auto length = size * count;
  try {
    self.noteActivity();
    self.hasReceived_ = true;
    auto head = self.headParser_.addLine(std::string_view(data, length));
    if (head) {
      self.head_ = std::move(head);
      if (self.handler_.onHead) self.handler_.onHead(*self.head_);
    }
    return length;
  } catch (...) {
    self.callbackError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* user) {
  auto& self = *static_cast<CurlTransfer*>(user);
  const auto length = size * count;
  try {
    self.noteActivity();
    self.hasReceived_ = true;
    if (!self.handler_.onChunk) return length;
    auto body = std::string_view(data, length);
    while (!body.empty()) {
      const auto piece = body.substr(0, self.request_.maxChunkBytes);
      self.handler_.onChunk(piece);
      body.remove_prefix(piece.size());
    }
    return length;
  } catch (...) {
    self.callbackError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

int CurlTransfer::onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                             curl_off_t uploaded) {
  auto& self = *static_cast<CurlTransfer*>(user);
  // Sending a large body counts as activity as much as receiving does.
  if (downloaded != self.downloaded_ || uploaded != self.uploaded_) {
    self.downloaded_ = downloaded;
    self.uploaded_ = uploaded;
    self.noteActivity();
  }
  return 0;
}

int CurlTransfer::onConnected(void* user, char*, char*, int, int) {
  auto& self = *static_cast<CurlTransfer*>(user);
  // libcurl sends a request again by itself when a kept connection failed before any reply
  // came. A server may have taken the whole request and acted on it before dropping the
  // connection, so a request that went out even in part is never sent a second time.
  if (++self.attempts_ > 1 && self.hasSentAnything()) {
    self.hasRefusedResend_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  // Until now the connect time-out governed; from here on the idle time-out does.
  self.isConnected_ = true;
  self.noteActivity();
  return CURL_PREREQFUNC_OK;
}

bool CurlTransfer::hasIdleTimedOut() const {
  const auto& idle = request_.timeouts.idle;
  return idle && isConnected_ && SteadyClock::now() - lastActivityAt_ >= *idle;
}

int CurlTransfer::pollTimeoutMs() const {
  auto wait = wakeBackstop_;
  const auto& idle = request_.timeouts.idle;
  if (idle && isConnected_) {
    const auto untilIdle = std::chrono::ceil<std::chrono::milliseconds>(
        lastActivityAt_ + *idle - SteadyClock::now());
    wait = std::clamp(untilIdle, std::chrono::milliseconds(0), wait);
  }
  return int(wait.count());
}

bool CurlTransfer::hasSentAnything() const {
  long headBytes = 0;
  curl_off_t bodyBytes = 0;
  // Unknown counts as sent: the request then stands as it went.
  if (curl_.easyGetinfo(handles_.easy(), CURLINFO_REQUEST_SIZE, &headBytes) != CURLE_OK ||
      curl_.easyGetinfo(handles_.easy(), CURLINFO_SIZE_UPLOAD_T, &bodyBytes) != CURLE_OK) {
    return true;
  }
  return headBytes > 0 || bodyBytes > 0;
}

bool CurlTransfer::wasLostBeforeSending() const {
  long connects = 0;
  const auto asked = curl_.easyGetinfo(handles_.easy(), CURLINFO_NUM_CONNECTS, &connects);
  return asked == CURLE_OK && connects == 0 && !hasReceived_ && !hasRefusedResend_ &&
         !hasSentAnything();
}

CURLcode CurlTransfer::takeResult() {
  auto result = CURLE_OK;
  int remaining = 0;
  while (const CURLMsg* message = curl_.multiInfoRead(handles_.multi(), &remaining)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return result;
}

HttpResponseHead CurlTransfer::run(CancellationSignal& signal) {
  // Destroyed before the transfer (and so before handles_), and its destructor waits for an
  // observer call already under way, so the wake-up never reaches a freed handle.
  const CancellationObserver wake(
      signal, [&curl = curl_, multi = handles_.multi()] { curl.multiWakeup(multi); });
  noteActivity();
  int running = 1;
  while (true) {
    if (signal.isCancelled()) throw CancellationError();
    const auto performed = curl_.multiPerform(handles_.multi(), &running);
    if (callbackError_) std::rethrow_exception(callbackError_);
    if (performed != CURLM_OK) throw NetworkError::unknown(curl_.multiStrerror(performed));
    if (running == 0) break;
    if (hasIdleTimedOut()) {
      throw NetworkError::timedOut(
          fmt::format("no data for {} ms", request_.timeouts.idle->count()));
    }
    const auto polled = curl_.multiPoll(handles_.multi(), nullptr, 0, pollTimeoutMs(), nullptr);
    if (polled != CURLM_OK) throw NetworkError::unknown(curl_.multiStrerror(polled));
  }

  const auto result = takeResult();
  if (result != CURLE_OK) {
    // A transfer torn down by cancellation may surface as any error; the cause is the signal.
    if (signal.isCancelled()) throw CancellationError();
    if (hasRefusedPrivateAddress_ && !isConnected_) throw NetworkError::privateAddress();
    if (hasRefusedResend_) {
      throw NetworkError::connectionLost("the connection closed before the reply began");
    }
    throw networkErrorFromCurlCode(result);
  }
  if (!head_) throw NetworkError::connectionLost("the reply ended before its header");
  return *head_;
}

}  // namespace

HttpResponseHead runCurlTransfer(const HttpRequest& request, const HttpResponseHandler& handler,
                                 CancellationSignal& signal, CurlMultiPool& multis,
                                 std::chrono::milliseconds wakeBackstop) {
  {
    CurlTransfer transfer(request, handler, multis, CurlTransfer::Connection::pooled,
                          wakeBackstop);
    try {
      return transfer.run(signal);
    } catch (const NetworkError& error) {
      // A server closes connections it holds idle, and all of them when it restarts. A request
      // that failed on such a connection before any of it went out never reached the server,
      // so it goes out once more on a connection of its own. One that went out even in part
      // may have been taken whole and acted on (a prompt billed, a file written): its failure
      // stands, as does anything else the server answered.
      if (error.kind() != NetworkError::Kind::connectionLost ||
          !transfer.wasLostBeforeSending()) {
        throw;
      }
    }
  }
  CurlTransfer transfer(request, handler, multis, CurlTransfer::Connection::fresh, wakeBackstop);
  return transfer.run(signal);
}

}  // namespace brivel::platform
