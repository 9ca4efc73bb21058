// SPDX-License-Identifier: MIT
#include "http/detail/exchange.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include "http/detail/extra_ca.h"
#include "http/detail/private_address.h"
#include "text/gbk.h"

namespace skupix::http_detail {

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kDefaultTimeoutMs = 15000;
constexpr std::uint64_t kLowSpeedBytesPerSecond = 1024;

struct SlistFree {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

struct UrlFree {
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

// Scheme, host and port of an address, lower case, "" when it does not parse.
struct Origin {
  std::string scheme, host, port;
};

Origin origin_of(const std::string& address) {
  Origin o;
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return o;
  const auto part = [&url](CURLUPart what, unsigned flags) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(url.get(), what, &value, flags) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  o.scheme = part(CURLUPART_SCHEME, 0);
  o.host = part(CURLUPART_HOST, 0);
  o.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return o;
}

// When the whole exchange began, and how much of the pauses had been held by
// then; limit 0 for none.
struct Deadline {
  Clock::time_point start;
  Clock::duration held_at_start{};
  std::chrono::seconds limit{0};
};

// The content codings this libcurl decodes, in the order a browser names
// them; empty when it decodes none.
const std::string& decodable_codings() {
  static const std::string codings = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string out;
    const auto add = [&out](const char* coding) {
      if (!out.empty()) out += ", ";
      out += coding;
    };
    if (info != nullptr && (info->features & CURL_VERSION_LIBZ) != 0) {
      add("gzip");
      add("deflate");
    }
    if (info != nullptr && (info->features & CURL_VERSION_BROTLI) != 0) add("br");
    if (info != nullptr && (info->features & CURL_VERSION_ZSTD) != 0) add("zstd");
    return out;
  }();
  return codings;
}

// The address as a browser sends it. Addresses are GBK text: a non-ASCII
// host goes to libcurl in UTF-8 (which makes an IDN host of it); in the path,
// query and fragment every non-ASCII character is percent-encoded in UTF-8
// and a space is %20. ASCII, existing escapes included, is kept as it is.
std::string url_as_sent(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  std::size_t rest = 0;
  std::string out;
  if (scheme_end != std::string_view::npos) {
    rest = address.find_first_of("/?#", scheme_end + 3);
    if (rest == std::string_view::npos) rest = address.size();
    out = gbk_to_utf8(address.substr(0, rest));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = rest;
  while (i < address.size()) {
    if (!is_lead_byte(static_cast<unsigned char>(address[i]))) {
      if (address[i] == ' ') {
        out += "%20";
      } else {
        out += address[i];
      }
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && is_lead_byte(static_cast<unsigned char>(address[end])))
      end += char_width(address, end);
    for (const char c : gbk_to_utf8(address.substr(i, end - i))) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
      } else {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
      }
    }
    i = end;
  }
  return out;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  Bytes body;                    // when there is no sink
  BodySink* sink = nullptr;      // the caller's, receives the body instead
  std::uint64_t body_bytes = 0;  // bytes of the latest response's body
  std::uint64_t max_body = 0;    // 0: no limit
  bool too_large = false;        // the body passed max_body
  std::uint64_t received = 0;    // header and body bytes of every response so far
  int floor_seconds = 0;         // the speed floor's window, 0 for none
  Clock::time_point floor_since = Clock::now();
  std::uint64_t floor_bytes = 0;                  // received at floor_since
  bool slow = false;                              // the speed floor ended the transfer
  const Deadline* deadline = nullptr;             // the exchange's
  bool past_deadline = false;                     // the deadline ended the transfer
  AddressReach named_by = AddressReach::Private;  // how far the addresses it connects to must reach
  bool blocked = false;                           // a private address was refused
  PauseClock* pause = nullptr;
  Text header_lines;        // header lines of the latest response, without its status line
  long idle_limit_ms = -1;  // -1: no idle watchdog
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_total = 0;
  const std::function<bool()>* proceed = nullptr;  // the caller's, may be empty
  bool cancelled = false;                          // proceed said stop
  bool idle = false;                               // the idle watchdog ended the transfer
  bool paused = false;                             // proceed held the transfer for a while
  CURL* curl = nullptr;                            // the handle that runs this transfer
  ExtraCaHostCheck host_check;                     // the server's name, when the extra CA leaves it to us
  bool host_mismatch = false;                      // the server's certificate did not name its host
  bool decoding = false;                           // libcurl decodes the body's content coding
  bool coded = false;                              // the latest response names a coding other than identity
  bool encoded = false;                            // a coding not asked for ended the transfer
  // Resuming: the sink holds this many bytes of the body from an earlier
  // answer (0: none), and where this response's body begins in the whole.
  std::uint64_t resume_from = 0;
  std::uint64_t offset = 0;
  bool following = true;                     // redirects are followed
  bool discard_body = false;                 // a redirect's body while resuming: not for the sink
  bool bad_range = false;                    // a 206 answer of another range ended the transfer
  long final_status = 0;                     // of the latest complete header block of a final answer; 0 before one
  std::optional<std::uint64_t> range_start;  // the latest response's Content-Range start
  std::string etag, last_modified;           // the latest response's validators
  const std::function<void(std::uint64_t, std::uint64_t)>* body_progress = nullptr;  // the caller's, may be empty
  curl_off_t progress_told = -1;  // the body bytes body_progress was last told
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "bytes START-END/LENGTH": START.
std::optional<std::uint64_t> range_start_of(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (value.size() < 6 || ascii_lower(value.substr(0, 6)) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  std::uint64_t start = 0;
  std::size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9' && digits < 19) {
    start = start * 10 + static_cast<std::uint64_t>(value[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= value.size() || value[digits] != '-') return std::nullopt;
  return start;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a Content-Encoding value names a coding other than identity.
bool names_a_coding(std::string_view value) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view coding = trimmed(value.substr(0, comma));
    if (!coding.empty() && !same_letters(coding, "identity")) return true;
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->discard_body) {
    t->received += size * count;
    t->last_activity = Clock::now();
    return size * count;
  }
  const std::uint64_t before = t->offset + t->body_bytes;
  if (t->max_body != 0 && (before > t->max_body || size * count > t->max_body - before)) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  if (t->sink != nullptr) {
    t->sink->write(std::string_view(data, size * count));
  } else {
    t->body.append(data, size * count);
  }
  t->body_bytes += size * count;
  t->received += size * count;
  t->last_activity = Clock::now();
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  t->received += n;
  t->last_activity = Clock::now();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 100 Continue or a proxy's answer
    // came before it): only the last one's lines are kept.
    t->header_lines.clear();
    t->coded = false;
    t->range_start.reset();
    t->etag.clear();
    t->last_modified.clear();
  } else if (!line.empty()) {
    t->header_lines.append(line);
    t->header_lines.append("\r\n");
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = trimmed(line.substr(0, colon));
      const std::string_view value = trimmed(line.substr(colon + 1));
      if (same_letters(name, "Content-Encoding") && names_a_coding(value)) t->coded = true;
      if (same_letters(name, "Content-Range")) t->range_start = range_start_of(value);
      if (same_letters(name, "ETag")) t->etag = value;
      if (same_letters(name, "Last-Modified")) t->last_modified = value;
    }
  } else {
    // The header block is complete.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return n;  // an interim answer
    t->final_status = status;
    // A successful answer in a coding that was not asked for ends here,
    // before any of its body is taken.
    if (t->coded && !t->decoding && status <= 299) {
      t->encoded = true;
      return 0;
    }
    if (t->resume_from > 0) {
      if (is_redirect(status) && t->following) {
        t->discard_body = true;
      } else if (status == 206) {
        // The rest of the body the sink holds the start of, or nothing.
        if (t->range_start != t->resume_from) {
          t->bad_range = true;
          return 0;
        }
        t->offset = t->resume_from;
      } else {
        // The whole body again, or an answer of its own: from the start.
        if (t->sink != nullptr) t->sink->restart();
        t->resume_from = 0;
      }
    }
  }
  return n;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto before = Clock::now();
  // proceed may block while the download is paused; that time does not
  // count as an idle connection.
  if (t->proceed != nullptr && *t->proceed && !(*t->proceed)()) {
    t->cancelled = true;
    return 1;
  }
  const auto now = Clock::now();
  t->pause->note(before, now);
  if (t->pause->resumed_at > t->last_activity) {
    t->last_activity = t->pause->resumed_at;
    t->paused = true;
  }
  const curl_off_t total = dlnow + ulnow;
  if (total != t->last_total) {
    t->last_total = total;
    t->last_activity = now;
  }
  if (t->body_progress != nullptr && *t->body_progress && !t->discard_body && dlnow > 0 && dlnow != t->progress_told) {
    t->progress_told = dlnow;
    const auto length = static_cast<std::uint64_t>(dltotal);
    (*t->body_progress)(t->offset + static_cast<std::uint64_t>(dlnow), length > 0 ? t->offset + length : 0);
  }
  if (t->deadline->limit.count() > 0 &&
      now - t->deadline->start - (t->pause->held - t->deadline->held_at_start) >= t->deadline->limit) {
    t->past_deadline = true;
    return 1;
  }
  if (t->idle_limit_ms >= 0 && now - t->last_activity >= std::chrono::milliseconds(t->idle_limit_ms)) {
    t->idle = true;
    return 1;
  }
  // The speed floor, over consecutive windows; a pause starts a new one.
  if (t->floor_seconds > 0) {
    if (t->pause->resumed_at > t->floor_since) {
      t->floor_since = t->pause->resumed_at;
      t->floor_bytes = t->received;
    }
    if (now - t->floor_since >= std::chrono::seconds(t->floor_seconds)) {
      const std::uint64_t bytes = t->received - t->floor_bytes;
      if (bytes > 0 && bytes < kLowSpeedBytesPerSecond * static_cast<std::uint64_t>(t->floor_seconds)) {
        t->slow = true;
        return 1;
      }
      t->floor_since = now;
      t->floor_bytes = t->received;
    }
  }
  return 0;
}

// The connection stands (connect, TLS handshake and proxy tunnel are done,
// or a kept connection was taken): sending and receiving get the whole idle
// limit from here on.
int on_connected(void* user, char* peer, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  // A kept connection was opened for an earlier request, past the socket
  // check; nothing is sent over it to an address this request may not reach.
  if (!may_connect(t->named_by, reach_of_text(peer))) {
    t->blocked = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (!extra_ca_host_matches(t->curl, t->host_check)) {
    t->host_mismatch = true;
    return CURL_PREREQFUNC_ABORT;  // nothing is sent to a server of another name
  }
  t->last_activity = Clock::now();
  t->floor_since = t->last_activity;  // the speed floor counts from here, too
  t->floor_bytes = t->received;
  return CURL_PREREQFUNC_OK;
}

// Every address libcurl is about to connect to, each resolved one and each
// redirect hop's, passes here first.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (!may_connect(t->named_by, reach_of(*address))) {
    t->blocked = true;
    return CURL_SOCKET_BAD;
  }
  return open_socket(*address);
}

struct Options {
  const HttpRequestArgs* args = nullptr;
  curl_slist* headers = nullptr;
  long timeout_ms = kDefaultTimeoutMs;  // -1: none
  std::string ca_file;
  long http_version = CURL_HTTP_VERSION_1_1;
  std::string cookie_file;  // empty: no cookie engine
  Session* session = nullptr;
  curl_slist* connect_to = nullptr;
  Deadline deadline;
  bool decoding = false;                          // the body comes decoded
  AddressReach named_by = AddressReach::Private;  // for the next hop
  std::uint64_t resume_from = 0;                  // the sink holds this much of the body already
};

HttpError error_of(CURLcode rc, const Transfer& t) {
  switch (rc) {
    case CURLE_OK:
      return HttpError::None;
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.cancelled) return HttpError::Cancelled;
      if (t.blocked) return HttpError::Blocked;
      if (t.host_mismatch) return HttpError::Tls;
      return t.slow ? HttpError::TooSlow : HttpError::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return t.blocked ? HttpError::Blocked : HttpError::Refused;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
      return HttpError::BadAddress;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpError::TooLarge;
    case CURLE_WRITE_ERROR:
      if (t.encoded) return HttpError::Encoded;
      if (t.bad_range) return HttpError::Protocol;
      return t.too_large ? HttpError::TooLarge : HttpError::Protocol;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpError::Encoded;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpError::Tls;
    default:
      return HttpError::Protocol;
  }
}

// Sets the handle up for one request/response exchange, a GET of url.
void setup_hop(CURL* curl, const std::string& url, Options& opt, Transfer& t) {
  const HttpRequestArgs& a = *opt.args;
  curl_easy_reset(curl);  // back to libcurl's defaults; the connection cache stays
  // The cookies file's store: its cookies, and those that responses set
  // since, the redirect before this hop's among them.
  opt.session->attach(curl, opt.cookie_file);
  if (opt.connect_to != nullptr) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, opt.connect_to);
  BodySink* sink = t.sink;
  PauseClock* pause = t.pause;
  t = Transfer{};
  t.sink = sink;
  t.pause = pause;
  t.idle_limit_ms = opt.timeout_ms;
  t.max_body = a.max_body_bytes;
  t.floor_seconds = a.low_speed_seconds;
  t.deadline = &opt.deadline;
  t.decoding = opt.decoding;
  t.named_by = opt.named_by;
  t.proceed = &a.proceed;
  t.body_progress = &a.body_progress;
  t.following = !a.no_redirect;
  t.resume_from = opt.resume_from;
  t.curl = curl;
  // A new response begins; one that may go on behind what the sink holds
  // says so with its header block.
  if (t.sink != nullptr && t.resume_from == 0) t.sink->restart();
  configure_handle(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (opt.decoding) {
    // libcurl decodes what it names here; the request's own Accept-Encoding
    // line takes the place of the one it would send.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, decodable_codings().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(opt.http_version));
  t.host_check = opt.session->trust().trust(curl, opt.ca_file, url);
  if (opt.timeout_ms >= 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, opt.timeout_ms);
  // A body announced larger than the limit fails before any of it comes.
  if (a.max_body_bytes != 0) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(a.max_body_bytes));
  }

  // An empty proxy text keeps proxies named in the environment out.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, opt.headers);

  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
}

// Completes the caller's header block with the defaults that it lacks.
void complete_headers(Text& block, std::string_view address, std::string_view user_agent, bool decoding) {
  if (block.empty())
    block = "Accept: */*";
  else if (find_text(block, "Accept:") == kNotFound)
    block += "\r\nAccept: */*";
  if (find_text(block, "Referer:") == kNotFound) block += concat(std::string_view("\r\nReferer: "), address);
  if (find_text(block, "Accept-Language:") == kNotFound) block += "\r\nAccept-Language: zh-cn";
  if (find_text(block, "User-Agent:") == kNotFound) {
    if (user_agent.empty()) {
      block += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    } else {
      block += concat(std::string_view("\r\nUser-Agent: "), user_agent);
    }
  }
  if (find_text(block, "Content-Type:") == kNotFound) block += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (find_text(block, "Accept-Encoding:") == kNotFound) {
    block +=
        concat(std::string_view("\r\nAccept-Encoding: "), decoding ? decodable_codings() : std::string("identity"));
  }
}

bool append_header(SlistPtr& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

// The request headers in the order they are set: one per non-empty line of
// the block.
bool build_header_list(SlistPtr& list, const Text& block) {
  for (const Text& line : split_text(block, "\r\n")) {
    if (line.empty()) continue;
    const Pos colon = find_text(line, ":");
    if (colon == kNotFound) continue;
    const Text name = trim_spaces(left_text(line, colon - 1));
    const Text value = trim_spaces(mid_text(line, colon + 1, text_length(line)));
    // libcurl cannot send a header without a name; "Name;" is its form of
    // a header with an empty value.
    if (name.empty()) continue;
    if (!append_header(list, value.empty() ? name + ";" : concat(name, std::string_view(": "), value))) return false;
  }
  // The request carries only the headers named above.
  return append_header(list, "Expect:");
}

}  // namespace

void configure_handle(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Addresses come from web pages: nothing but http and https is requested.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);         // redirects are followed by the exchange
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // bodies exactly as received, unless asked
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

struct Exchange::State {
  std::string address;
  const HttpRequestArgs& args;
  Options opt;
  Transfer t;
  std::string url;  // of the current hop
  Text local_headers;
  Text& headers;
  SlistPtr header_list;
  SlistPtr connect_to;
  SlistPtr routed;  // the driver's entry and the caller's, for the current hop
  HttpResponse response;
  long status = 0;
  int redirects = 0;
  bool ok = true;

  State(std::string_view a, const HttpRequestArgs& request, PauseClock& pause, Session& session)
      : address(a), args(request), headers(request.headers != nullptr ? *request.headers : local_headers) {
    opt.session = &session;
    t.pause = &pause;
    t.sink = request.body_sink;
  }

  // The outcome of the hop just performed; false when the exchange is over.
  bool after_hop(CURL* curl, CURLcode rc);
  // A failed exchange: the sink keeps what 2xx answers brought of the body
  // when the request asks for that; otherwise, without a response, nothing
  // of a body stays.
  void keep_or_restart(HttpResponse& out) const;
};

Exchange::Exchange(std::string_view address, const HttpRequestArgs& args, PauseClock& pause, Session& session)
    : s_(std::make_unique<State>(address, args, pause, session)) {}

Exchange::~Exchange() = default;

bool Exchange::cancelled() const { return s_->t.cancelled; }

const std::string& Exchange::url() const { return s_->url; }

bool Exchange::route(CURL* curl, const std::string& entry) {
  State& s = *s_;
  s.routed.reset();
  if (entry.empty()) return true;
  bool ok = append_header(s.routed, entry);
  for (const std::string& e : s.args.connect_to) ok = ok && append_header(s.routed, e);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, ok ? s.routed.get() : s.connect_to.get());
  return ok;
}

bool Exchange::begin(CURL* curl) {
  State& s = *s_;
  const HttpRequestArgs& args = s.args;
  s.opt.args = &args;
  s.opt.ca_file = std::string(args.ca_file);
  if (args.allow_http2) s.opt.http_version = CURL_HTTP_VERSION_2TLS;
  s.opt.named_by = args.named_by;
  s.opt.deadline = {Clock::now(), s.t.pause->held, std::chrono::seconds(std::max(0, args.deadline_seconds))};
  if (args.timeout_seconds == -1) {
    s.opt.timeout_ms = -1;
  } else {
    s.opt.timeout_ms = args.timeout_seconds < 1 ? kDefaultTimeoutMs : static_cast<long>(args.timeout_seconds) * 1000L;
  }

  s.opt.cookie_file = std::string(args.cookie_file);
  s.opt.decoding = args.decode_content && !decodable_codings().empty();
  complete_headers(s.headers, s.address, args.user_agent, s.opt.decoding);
  s.opt.resume_from = args.body_sink != nullptr ? args.resume_from : 0;
  if (s.opt.resume_from > 0) {
    s.headers += concat(std::string_view("\r\nRange: bytes="), std::to_string(s.opt.resume_from), "-");
    if (!args.resume_validator.empty()) s.headers += concat(std::string_view("\r\nIf-Range: "), args.resume_validator);
  }
  s.ok = build_header_list(s.header_list, s.headers);
  s.opt.headers = s.header_list.get();
  for (const std::string& entry : args.connect_to) s.ok = s.ok && append_header(s.connect_to, entry);
  s.opt.connect_to = s.connect_to.get();
  if (!s.ok) {
    s.response.error = HttpError::Protocol;
    s.response.message = "the request headers could not be built";
    return false;
  }

  s.url = url_as_sent(s.address);
  setup_hop(curl, s.url, s.opt, s.t);
  return true;
}

bool Exchange::next_hop(CURL* curl, CURLcode rc) {
  State& s = *s_;
  // Without CURLOPT_TIMEOUT only the connect time-out gives this code, so
  // the request was never sent; a pause during the connect is no failure of
  // the server, and the exchange starts again.
  if (rc == CURLE_OPERATION_TIMEDOUT && s.t.paused && !s.t.cancelled) {
    s.t.body.clear();
    s.t.body_bytes = 0;
    if (s.t.sink != nullptr && s.opt.resume_from == 0) s.t.sink->restart();
    s.t.header_lines.clear();
    s.t.paused = false;
    s.t.last_activity = Clock::now();
    s.t.last_total = 0;
    return true;
  }
  return s.after_hop(curl, rc);
}

bool Exchange::State::after_hop(CURL* curl, CURLcode rc) {
  status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The peer of the hop, which the redirects after it keep to (a kept
  // connection was checked before the request went out).
  char* peer = nullptr;
  response.peer = AddressReach::Private;
  if (rc == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer != nullptr &&
      *peer != 0) {
    const AddressReach reach = reach_of_text(peer);
    if (!may_connect(opt.named_by, reach)) {
      rc = CURLE_COULDNT_CONNECT;
      t.blocked = true;
    }
    response.peer = reach;
    opt.named_by = std::max(opt.named_by, reach);  // later hops reach at least as far
  }
  response.final_url = url;
  if (char* effective = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    response.final_url = effective;
  }
  if (rc != CURLE_OK || status == 0) {
    ok = false;
    response.error = error_of(rc, t);
    if (response.error == HttpError::None) response.error = HttpError::Protocol;  // no status line
    response.message = rc != CURLE_OK ? curl_easy_strerror(rc) : "no HTTP response";
    if (t.idle) response.message = "the connection stood idle for the whole time-out";
    if (response.error == HttpError::Encoded) {
      response.message = t.encoded ? "the body came in a content coding that was not asked for"
                                   : "the body's content coding could not be decoded";
    }
    if (t.past_deadline) {
      response.message = "the transfer passed its deadline of " + std::to_string(args.deadline_seconds) + " s";
    }
    if (t.blocked) response.message = "blocked: private address";
    if (t.slow) {
      response.message = "fewer than 1024 bytes a second came for " + std::to_string(args.low_speed_seconds) + " s";
    }
    if (response.error == HttpError::TooLarge) {
      response.message = "the response body passes the limit of " + std::to_string(args.max_body_bytes) + " bytes";
    }
    return false;
  }
  if (args.no_redirect || !is_redirect(status)) return false;
  char* location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) return false;
  const std::string next(location);
  const Origin from = origin_of(url);
  const Origin to = origin_of(next);
  // Never from https down to http: the redirect response is the answer.
  if (from.scheme == "https" && to.scheme == "http") return false;
  if (to.scheme != "http" && to.scheme != "https") {
    ok = false;
    response.error = HttpError::Protocol;
    response.message = "redirect to an address that is neither http nor https";
    return false;
  }
  if (redirects == kMaxRedirects) {
    ok = false;
    response.error = HttpError::TooManyRedirects;
    response.message = "more than ten redirects in a row";
    return false;
  }
  ++redirects;
  url = next;
  setup_hop(curl, url, opt, t);
  return true;
}

void Exchange::State::keep_or_restart(HttpResponse& out) const {
  if (args.keep_partial_body && !t.bad_range) {
    if (t.final_status == 0 && t.resume_from > 0) {
      // Nothing answered this time: the earlier part is still there.
      out.kept_bytes = t.resume_from;
      out.kept_validator = std::string(args.resume_validator);
    } else if (t.final_status >= 200 && t.final_status <= 299 && t.offset + t.body_bytes > 0) {
      out.kept_bytes = t.offset + t.body_bytes;
      out.kept_validator = !t.etag.empty() ? t.etag : t.last_modified;
    }
  }
  if (out.kept_bytes == 0) t.sink->restart();
}

HttpResponse Exchange::finish() {
  State& s = *s_;
  HttpResponse response = std::move(s.response);
  long status = s.status;
  Text response_headers;
  if (s.ok) {
    response.body = std::move(s.t.body);
    response.body_bytes = s.t.body_bytes;
    response_headers = s.t.header_lines + "\r\n";
    response_headers = replace_text(response_headers, "Set-Cookie", "Set-Cookie", 1, kAll, false);
  } else {
    status = 0;
    response.body.clear();
    if (s.t.sink != nullptr) s.keep_or_restart(response);
  }
  const HttpRequestArgs& args = s.args;
  response.status = static_cast<int>(status);
  response.headers = response_headers;
  if (args.response_headers != nullptr) *args.response_headers = std::move(response_headers);
  if (args.status != nullptr) *args.status = static_cast<int>(status);
  return response;
}

}  // namespace skupix::http_detail
