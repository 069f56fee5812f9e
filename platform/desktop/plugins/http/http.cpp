/*
 * Lets a page make HTTP requests in steps. fetch checks a request and stores it under an id;
 * fetch_send starts a worker thread running libcurl and waits until the response head arrives, the
 * transfer ends or the request is cancelled. fetch_read_body then streams the body. The worker's
 * callbacks and the command handlers share each Request's fields under its mutex and condition
 * variable: on_header marks the head done, on_body queues chunks and waits when kBuffered bytes
 * are held, and read_body drains them and wakes the writer. The URL is checked against the grant's
 * scopes both when made and when sent.
 */
#include "plugins/http/http.h"

#include <curl/curl.h>
#include <strings.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "acl/glob.h"
#include "desktop/base64.h"
#include "desktop/resources.h"
#include "desktop/trusted_cert.h"

namespace desktop::plugins {

namespace {

using nlohmann::json;

constexpr std::size_t kChunk = 64 * 1024;        // most bytes one fetch_read_body answers
constexpr std::size_t kBuffered = 1024 * 1024;   // body bytes held before the transfer waits
constexpr long kDefaultTimeoutMs = 30000;         // connect, and then the response head, unless the page sets one

std::string unbase64(const std::string& in) {
  auto out = decode_base64(in);
  if (!out) throw Failure{"request data is not valid base64"};
  return *out;
}

// null gives an empty body and a string is base64. An array must hold integers 0-255, so [72, 105]
// gives "Hi".
std::string bytes_of(const json& data) {
  if (data.is_null()) return {};
  if (data.is_string()) return unbase64(data.get<std::string>());
  if (data.is_array()) {
    std::string out;
    for (const auto& b : data) {
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        throw Failure{"request data must be bytes (0-255)"};
      out.push_back(static_cast<char>(b.get<std::int64_t>()));
    }
    return out;
  }
  throw Failure{"request data must be base64 text or an array of bytes"};
}

// A CR, LF or NUL inside a name or value could end the header line and start another, so any of
// them rejects the header.
bool clean_header_part(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Whether the command scopes of the grant let `url` through: no deny matches and an allow does.
bool url_in_scope(const acl::Grant& grant, const std::string& url) {
  auto matches = [&](const nlohmann::json& v) {
    return v.is_object() && v.contains("url") && v["url"].is_string() && acl::Glob(v["url"].get<std::string>()).matches(url);
  };
  bool allowed = false;
  // A deny in any scope wins over allows in every scope. A grant with no matching allow lets
  // nothing through.
  for (const auto& scope : grant.command_scopes) {
    for (const auto& d : scope.deny)
      if (matches(d)) return false;
    for (const auto& a : scope.allow)
      if (matches(a)) allowed = true;
  }
  return allowed;
}

// Only https when every allowed pattern is an https one.
std::string protocols_for(const acl::Grant& grant) {
  bool only_https = true;
  for (const auto& scope : grant.command_scopes)
    for (const auto& a : scope.allow)
      if (!(a.is_object() && a.contains("url") && a["url"].is_string() &&
            a["url"].get<std::string>().rfind("https://", 0) == 0))
        only_https = false;
  return only_https ? "https" : "http,https";
}

// The URL as libcurl will use it (scheme and host in lower case), or nothing when it does not parse.
std::optional<std::string> normalise(const std::string& url) {
  CURLU* h = curl_url();
  std::optional<std::string> out;
  char* s = nullptr;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(h, CURLUPART_URL, &s, 0) == CURLUE_OK)
    out = s;
  curl_free(s);
  curl_url_cleanup(h);
  return out;
}

// The plug-in's table and running commands share a Request through shared_ptr, while the worker
// holds only a raw reference. The destructor's join keeps that reference valid until the worker
// returns.
struct Request {
  // What to send.
  std::string method = "GET";
  std::string url;
  std::string protocols;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  long connect_timeout_ms = kDefaultTimeoutMs;  // connecting, TLS included
  long head_timeout_ms = kDefaultTimeoutMs;     // from sending to the response head
  long max_redirections = 20;

  // What came back; guarded by `m`.
  std::mutex m;
  std::condition_variable cv;
  // started is set once by fetch_send, head_done when the final response head is in, and finished
  // when curl_easy_perform has returned.
  bool started = false;
  bool head_done = false;
  bool finished = false;
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> response_headers;
  std::string final_url;
  std::deque<std::string> chunks;
  // Bytes of the chunks still queued; on_body waits while this is at least kBuffered.
  std::size_t buffered = 0;
  std::string error;
  std::atomic<bool> cancelled{false};
  CURL* handle = nullptr;  // while the transfer runs
  std::thread worker;      // joined by the destructor, so it never outlives the request

  ~Request() {
    cancel();
    if (worker.joinable()) worker.join();
  }
  // Taking m before notifying means a waiter that has just checked cancelled cannot miss the
  // wakeup. It also frees on_body if it waits for room.
  void cancel() {
    cancelled = true;
    std::lock_guard g(m);
    cv.notify_all();
  }
};

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(TrustedCert trust) : trust_(std::move(trust)) {}
  // Each Request left then joins its worker when its last holder lets go.
  ~HttpPlugin() override {
    for (auto& r : requests_.take_all<Request>()) r->cancel();
  }

  std::string_view name() const override { return "http"; }

  std::optional<CommandResult> invoke(std::string_view command, const json& args, const InvokeContext& ctx) override {
    if (!args.is_object()) return Failure{"arguments must be an object"};
    if (command == "fetch") return fetch(args, ctx);
    if (command == "fetch_send") return send(args, ctx);
    if (command == "fetch_read_body") return read_body(args);
    if (command == "fetch_cancel") return cancel(args);
    if (command == "resource_close") return json(take(args, false) != nullptr);
    return std::nullopt;
  }

 private:
  json fetch(const json& args, const InvokeContext& ctx) {
    const auto& cfg = args.at("clientConfig");
    auto r = std::make_shared<Request>();
    // Methods may hold only letters, digits, '-' and '_', which keeps them a single token on the
    // request line.
    r->method = cfg.value("method", std::string("GET"));
    for (char c : r->method)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') throw Failure{"invalid HTTP method " + r->method};
    const std::string given = cfg.at("url").get<std::string>();
    const auto url = normalise(given);
    // The scope is checked on the normalised URL when it parses, otherwise on the raw text. This
    // check comes before the parse error, so an address outside the scope is reported as such.
    if (!url_in_scope(ctx.grant, url.value_or(given))) throw Failure{"URL not allowed by the HTTP scope: " + given + " (only https addresses can be fetched)"};
    if (!url) throw Failure{"invalid URL: " + given};
    r->url = *url;
    r->protocols = protocols_for(ctx.grant);
    if (auto h = cfg.find("headers"); h != cfg.end() && h->is_array()) {
      for (const auto& pair : *h) {
        auto name = pair.at(0).get<std::string>();
        auto value = pair.at(1).get<std::string>();
        if (name.empty() || name.find(':') != std::string::npos || !clean_header_part(name) || !clean_header_part(value))
          throw Failure{"invalid request header " + name};
        r->headers.emplace_back(std::move(name), std::move(value));
      }
    }
    if (auto d = cfg.find("data"); d != cfg.end()) r->body = bytes_of(*d);
    // The page's own time limit holds for connecting and for the answer's head alike.
    if (auto t = cfg.find("connectTimeout"); t != cfg.end() && t->is_number() && t->get<double>() > 0) {
      r->connect_timeout_ms = static_cast<long>(std::min(t->get<double>(), 3600000.0));
      r->head_timeout_ms = r->connect_timeout_ms;
    }
    if (auto m = cfg.find("maxRedirections"); m != cfg.end() && m->is_number()) r->max_redirections = m->get<long>();

    return requests_.allocate(std::move(r));
  }

  json send(const json& args, const InvokeContext& ctx) {
    const auto rid = args.at("rid").get<std::uint64_t>();
    auto r = find(rid);
    // Checked again with this call's grant, against the URL as stored.
    if (!url_in_scope(ctx.grant, r->url)) throw Failure{"URL not allowed by the HTTP scope: " + r->url};
    if (!trust_.error.empty()) {
      take(args, true);
      throw Failure{trust_.error};
    }
    std::unique_lock lk(r->m);
    // Setting started under m makes a second fetch_send fail.
    if (r->started) throw Failure{"the request was already sent"};
    r->started = true;
    // The worker gets a raw pointer. r keeps the request alive during the wait, and afterwards the
    // destructor's join covers it.
    r->worker = std::thread([this, raw = r.get()] { perform(*raw); });
    // With the defaults the wait lasts 30000 + 30000 = 60000 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(r->connect_timeout_ms + r->head_timeout_ms);
    if (!r->cv.wait_until(lk, deadline, [&] { return r->head_done || r->finished || r->cancelled; })) {
      lk.unlock();
      // Removing with cancel stops the worker, which is joined once the last holder lets go.
      take(args, true);
      throw Failure{"no answer from " + r->url + " within " + std::to_string(r->connect_timeout_ms + r->head_timeout_ms) +
                 " ms; the server may be busy or down, try again later"};
    }
    if (r->cancelled) {
      lk.unlock();
      take(args, false);
      throw Failure{"the request was cancelled"};
    }
    // Finished without a head: the transfer's error, or a generic text, is reported.
    if (!r->head_done) {
      const std::string error = r->error.empty() ? "the request failed" : r->error;
      lk.unlock();
      take(args, false);
      throw Failure{error};
    }
    json headers = json::array();
    for (const auto& [k, v] : r->response_headers) headers.push_back(json::array({k, v}));
    return {{"status", r->status}, {"statusText", r->status_text}, {"headers", headers}, {"url", r->final_url},
            {"rid", rid}};
  }

  json read_body(const json& args) {
    auto r = find(args.at("rid").get<std::uint64_t>());
    std::unique_lock lk(r->m);
    if (!r->started) throw Failure{"the request was not sent yet"};
    r->cv.wait(lk, [&] { return !r->chunks.empty() || r->finished || r->cancelled; });
    if (r->cancelled) throw Failure{"the request was cancelled"};
    std::string out;
    // Whole chunks are appended until kChunk bytes are reached, so one answer can pass kChunk by
    // less than one chunk.
    while (!r->chunks.empty() && out.size() < kChunk) {
      out += std::move(r->chunks.front());
      r->chunks.pop_front();
    }
    r->buffered -= std::min(r->buffered, out.size());
    // Wakes on_body if it waits for room.
    r->cv.notify_all();
    if (!out.empty()) return {{"data", encode_base64(out)}, {"done", false}};
    // Nothing is left and the transfer has finished. The request is removed, and the last answer
    // is either its error or done: true.
    const std::string error = r->error;
    lk.unlock();
    take(args, false);
    if (!error.empty()) throw Failure{error};
    return {{"data", ""}, {"done", true}};
  }

  json cancel(const json& args) {
    if (auto r = take(args, false)) r->cancel();
    return nullptr;
  }

  // Runs the transfer on the request's own thread.
  void perform(Request& r) {
    CURL* c = curl_easy_init();
    // Stored so that on_header can ask libcurl for the effective URL while the transfer runs.
    r.handle = c;
    curl_slist* hdrs = nullptr;
    // An empty value is written as "Name;", which libcurl sends as an empty header; "Name:" would
    // remove the header instead.
    for (const auto& [k, v] : r.headers) hdrs = curl_slist_append(hdrs, (k + (v.empty() ? ";" : ": " + v)).c_str());
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    // The same protocol list limits the first request and every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, r.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, r.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.max_redirections > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, r.max_redirections);
    // libcurl must not use signals on a worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The empty string offers every encoding libcurl supports and decodes the body.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Only the connect limit goes to libcurl; the head limit is enforced by fetch_send's wait.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
    apply_trusted_cert(c, trust_, r.url);
    if (r.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET" || !r.body.empty()) {
      // Any method other than GET or HEAD, or a GET with a body, sends the method text as given
      // along with the body. The body lives in the Request, so the pointer stays valid during the
      // transfer.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    // Progress callbacks are switched on so that on_progress can abort a cancelled transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r);
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);
    {
      std::lock_guard g(r.m);
      // When the transfer succeeded but on_header never marked a final head, the head is taken
      // from libcurl's info here.
      if (rc == CURLE_OK && !r.head_done) complete_head(r, c);
      // A cancelled transfer leaves error empty, so readers report the cancellation instead.
      if (rc != CURLE_OK && !r.cancelled)
        r.error = "request to " + r.url + " failed: " + (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
      r.finished = true;
      r.cv.notify_all();
    }
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(c);
  }

  static void complete_head(Request& r, CURL* c) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* eff = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &eff);
    r.final_url = eff ? eff : r.url;
    r.head_done = true;
    r.cv.notify_all();
  }

  static std::size_t on_header(char* data, std::size_t, std::size_t n, void* user) {
    auto& r = *static_cast<Request*>(user);
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard g(r.m);
    // For example "HTTP/1.1 404 Not Found" gives status 404 and text "Not Found". "HTTP/2 200" has
    // no second space, so its text is empty.
    if (line.rfind("HTTP/", 0) == 0) {  // a new response (after 1xx or a redirect)
      r.response_headers.clear();
      const auto sp1 = line.find(' ');
      const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
      r.status_text = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
      r.status = sp1 == std::string::npos ? 0 : std::atol(line.c_str() + sp1 + 1);
    } else if (line.empty()) {
      // A blank line ends a head. 1xx heads and redirects that libcurl follows are passed over, so
      // head_done marks the final response only.
      const bool interim = r.status < 200;
      bool redirect = false;
      if (r.max_redirections > 0 && (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308))
        for (const auto& [k, v] : r.response_headers)
          if (strcasecmp(k.c_str(), "location") == 0) redirect = true;
      if (!interim && !redirect && !r.head_done) {
        char* eff = nullptr;
        curl_easy_getinfo(r.handle, CURLINFO_EFFECTIVE_URL, &eff);
        r.final_url = eff ? eff : r.url;
        r.head_done = true;
        r.cv.notify_all();
      }
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      // Lines without a colon are dropped; leading spaces and tabs are trimmed from the value.
      auto value = line.substr(colon + 1);
      const auto start = value.find_first_not_of(" \t");
      r.response_headers.emplace_back(line.substr(0, colon), start == std::string::npos ? "" : value.substr(start));
    }
    return n;
  }

  static std::size_t on_body(char* data, std::size_t, std::size_t n, void* user) {
    auto& r = *static_cast<Request*>(user);
    std::unique_lock lk(r.m);
    // Blocks the worker while kBuffered or more bytes wait, so a slow reader pauses the transfer.
    // The check comes before adding, so one call can push buffered past kBuffered.
    r.cv.wait(lk, [&] { return r.buffered < kBuffered || r.cancelled; });
    // Any return other than n makes libcurl stop with a write error.
    if (r.cancelled) return 0;  // aborts the transfer
    r.chunks.emplace_back(data, n);
    r.buffered += n;
    r.cv.notify_all();
    return n;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Nonzero aborts, which also stops a transfer that is not receiving body data.
    return static_cast<Request*>(user)->cancelled ? 1 : 0;
  }

  std::shared_ptr<Request> find(std::uint64_t rid) {
    auto r = requests_.get<Request>(rid);
    if (!r) throw Failure{"the request is finished, cancelled or unknown"};
    return r;
  }

  // Removes the request; it ends (and its thread is joined) once the last user lets go.
  std::shared_ptr<Request> take(const json& args, bool cancel_it) {
    auto r = requests_.take<Request>(args.at("rid").get<std::uint64_t>());
    if (r && cancel_it) r->cancel();
    return r;
  }

  TrustedCert trust_;
  Resources requests_;
};

}  // namespace

PluginPtr make_http() {
  // Runs curl_global_init once per process through the static's initialisation; the result is not
  // used.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
  return std::make_unique<HttpPlugin>(load_trusted_cert());
}

}  // namespace desktop::plugins
