#include "net/curl_easy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>

#include "text/bytes.h"
#include "text/event_hook.h"
#include "text/large_buffer.h"

namespace raziriz {
namespace {

// The process-wide cache of DNS answers and TLS sessions that every transfer
// joins. Connections are not part of it: libcurl does not support sharing them
// between handles used on different threads at once, and the window's thread and
// the workers fetch at the same time. Cookies are not part of it either: each
// call keeps its own. libcurl calls the lock callbacks from any thread, one mutex
// per kind of data.
class SharedCache {
 public:
  SharedCache() {
    CURLSH* share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedCache::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedCache::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    share_.store(share);
  }
  ~SharedCache() { Close(); }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  [[nodiscard]] CURLSH* share() const { return share_.load(); }

  // Releases the cache; later transfers run without it. A cache that handles
  // still use cannot be released and is left to the process's end.
  void Close() {
    CURLSH* share = share_.exchange(nullptr);
    if (share != nullptr && curl_share_cleanup(share) != CURLSHE_OK) share_.store(share);
  }

 private:
  static std::mutex* MutexFor(void* userData, curl_lock_data data) {
    auto* self = static_cast<SharedCache*>(userData);
    const auto index = static_cast<std::size_t>(data);
    return index < self->locks_.size() ? &self->locks_[index] : nullptr;
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* userData) {
    if (std::mutex* mutex = MutexFor(userData, data)) mutex->lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* userData) {
    if (std::mutex* mutex = MutexFor(userData, data)) mutex->unlock();
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::atomic<CURLSH*> share_{nullptr};
};

SharedCache& Cache() {
  static SharedCache cache;
  return cache;
}

bool AppendLine(CurlHeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// The rules of SetConnectToRules, kept for every transfer of the process.
CurlHeaderList& ConnectToList() {
  static CurlHeaderList list;
  return list;
}

bool IsPortOrEmpty(std::string_view port) {
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return port.empty() || (value >= 1 && value <= 65535);
}

// Takes one "HOST:" or "[IPV6]:" field off the front of `rest` (the last field,
// a port, has no colon after it).
std::optional<std::string_view> TakeHost(std::string_view& rest) {
  std::size_t end = 0;
  if (rest.starts_with('[')) {
    end = rest.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    ++end;
  } else {
    end = rest.find(':');
    if (end == std::string_view::npos) return std::nullopt;
  }
  if (end >= rest.size() || rest[end] != ':') return std::nullopt;
  const std::string_view host = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return host;
}

std::optional<std::string_view> TakePort(std::string_view& rest) {
  const std::size_t end = rest.find(':');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view port = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return port;
}

}  // namespace

std::string ConnectToRuleError(std::string_view rule) {
  std::string_view rest = rule;
  const auto host1 = TakeHost(rest);
  const auto port1 = host1 ? TakePort(rest) : std::nullopt;
  const auto host2 = port1 ? TakeHost(rest) : std::nullopt;
  if (!host2) return "expected HOST1:PORT1:HOST2:PORT2";
  if (!IsPortOrEmpty(*port1)) return "PORT1 is not a port number";
  if (!IsPortOrEmpty(rest)) return "PORT2 is not a port number";
  for (char c : rule) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return "a host name holds a space or control character";
  }
  return {};
}

void SetConnectToRules(const std::vector<std::string>& rules) {
  CurlHeaderList list;
  for (const std::string& rule : rules) {
    if (!AppendLine(list, rule)) break;
  }
  ConnectToList() = std::move(list);
}

CurlGlobal::CurlGlobal() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Built here, before any thread starts, so that no transfer races to create it.
  (void)Cache();
}

CurlGlobal::~CurlGlobal() {
  Cache().Close();
  curl_global_cleanup();
}

std::size_t BodySink::Write(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* self = static_cast<BodySink*>(sink);
  const std::size_t length = size * count;
  const std::size_t held = self->filter != nullptr ? self->filtered : self->body.size();
  if (self->tooLarge || length > kMaxBodyBytes - held) {
    // Returning less than was given makes libcurl end the transfer.
    self->tooLarge = true;
    Bytes().swap(self->body);
    if (self->filter != nullptr) self->filter->Restart();
    return 0;
  }
  if (self->filter != nullptr) {
    self->filtered += length;
    self->filter->Take(std::string_view(data, length));
    return length;
  }
  Bytes& body = self->body;
  const std::size_t needed = body.size() + length;
  if (needed > body.capacity()) {
    std::size_t room = std::max(needed, 2 * body.capacity());
    curl_off_t announced = -1;
    if (self->handle != nullptr &&
        curl_easy_getinfo(self->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      const auto announcedLength = static_cast<std::size_t>(announced);
      // First room for at most a few megabytes of the announced length; a body
      // that outgrows them gets room for the rest at once, so that a large page
      // is copied once, not at every doubling, and fresh memory is touched once.
      if (body.empty()) {
        room = std::max(needed, std::min(announcedLength, kMaxBodyReserveBytes));
      } else if (announcedLength >= needed) {
        room = std::min(announcedLength, kMaxBodyBytes);
      }
    }
    // Past half the limit the next step is the limit itself, so that no more
    // than half of it is ever copied while the old room is still held.
    if (room > kMaxBodyBytes / 2) room = kMaxBodyBytes;
    // A fresh string takes exactly the room asked for; reserve() on a grown one
    // may round it up to twice the old room, past the limit.
    // Huge pages fault in faster. The first room takes them too: it is large
    // enough for them only when the server announced megabytes, and a server
    // that then stops early leaves at most that first room held.
    Bytes grown = BytesWithRoom(room);
    grown.append(body);
    body.swap(grown);
  }
  body.append(data, length);
  if (self->scan != nullptr) self->scan->Advance(body);
  return length;
}

void BodySink::Restart() {
  body.clear();
  filtered = 0;
  if (filter != nullptr) filter->Restart();
}

bool CurlHeaderLines::AppendRaw(const std::string& line) { return AppendLine(list_, line); }

bool CurlHeaderLines::Add(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return AppendRaw(std::string(line));
  const std::string_view name = line.substr(0, colon);
  names_.emplace_back(name);
  if (line.find_first_not_of(" \t", colon + 1) == std::string_view::npos) return AppendRaw(std::string(name) + ";");
  return AppendRaw(std::string(line));
}

bool CurlHeaderLines::Has(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(),
                     [name](const std::string& known) { return EqualsIgnoringAsciiCase(known, name); });
}

bool CurlHeaderLines::SuppressOwnDefaults(bool contentType) {
  bool ok = true;
  if (!Has("Accept")) ok = AppendRaw("Accept:") && ok;
  if (contentType && !Has("Content-Type")) ok = AppendRaw("Content-Type:") && ok;
  if (!Has("Expect")) ok = AppendRaw("Expect:") && ok;
  return ok;
}

TransferWatch::TransferWatch(CURL* handle, std::chrono::milliseconds stallLimit)
    : handle_(handle), stallLimit_(stallLimit), lastMove_(Clock::now()) {
  if (handle_ == nullptr) return;
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle_, CURLOPT_PREREQFUNCTION, &TransferWatch::Prerequest);
  curl_easy_setopt(handle_, CURLOPT_PREREQDATA, this);
}

TransferWatch::~TransferWatch() {
  if (handle_ == nullptr) return;
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle_, CURLOPT_PREREQFUNCTION, nullptr);
  curl_easy_setopt(handle_, CURLOPT_PREREQDATA, nullptr);
}

int TransferWatch::Progress(void* watch, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  if (StopRequested()) return 1;
  auto* self = static_cast<TransferWatch*>(watch);
  if (self == nullptr || !self->connected_) return 0;
  const Clock::time_point now = Clock::now();
  if (downNow != self->down_ || upNow != self->up_) {
    self->down_ = downNow;
    self->up_ = upNow;
    self->lastMove_ = now;
    return 0;
  }
  return now - self->lastMove_ > self->stallLimit_ ? 1 : 0;
}

int TransferWatch::Prerequest(void* watch, char*, char*, int, int) {
  // Each request of the transfer (a redirect's too) starts with a fresh wait.
  if (auto* self = static_cast<TransferWatch*>(watch)) {
    self->connected_ = true;
    self->lastMove_ = Clock::now();
  }
  return CURL_PREREQFUNC_OK;
}

TransferError::TransferError(CURL* handle) : handle_(handle) {
  if (handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, buffer_);
}

TransferError::~TransferError() {
  if (handle_ != nullptr) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
}

std::string TransferError::Message(CURLcode code) const {
  if (code == CURLE_OK) return {};
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return StopRequested() ? "stopped" : "Operation timed out: nothing moved for too long";
  }
  return CurlErrorText(handle_, code, buffer_);
}

std::string CurlErrorText(CURL* handle, CURLcode code, const char* errorBuffer) {
  std::string message = errorBuffer != nullptr && errorBuffer[0] != '\0' ? std::string(errorBuffer)
                                                                         : std::string(curl_easy_strerror(code));
  // Some libcurl versions say only "Couldn't connect to server": the system's
  // reason ("Connection refused") is added when the message lacks it.
  long osError = 0;
  if (handle != nullptr && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
    const std::string reason = std::generic_category().message(static_cast<int>(osError));
    if (message.find(reason) == std::string::npos) message += " (" + reason + ")";
  }
  return message;
}

void ApplyCommonOptions(CURL* handle) {
  if (handle == nullptr) return;
  // Only web addresses are fetched: a page-supplied "file://" or "ftp://" address,
  // also as a redirect target, must never reach the local disk or another service.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The sites and callers rely on certificate errors being ignored.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  // Offer every encoding libcurl can decode and decode the answer, so callers get
  // the page itself. A caller's own Accept-Encoding header replaces the offer.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Pages run to megabytes: a larger receive buffer takes them in fewer reads
  // and write calls than libcurl's 16 KB.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, ConnectToList().get());
  if (CURLSH* share = Cache().share()) curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferWatch::Progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace raziriz
