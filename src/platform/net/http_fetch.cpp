#include "platform/net/http_fetch.h"

#include <libsoup/soup.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantor_desktop::platform {

namespace {

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string seconds_text(std::chrono::milliseconds span) {
  char text[32];
  if (span.count() % 1000 == 0)
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(span.count() / 1000));
  else
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

// Cancels a request when its total time is up, or when a window of the progress floor ends
// with fewer bytes than the floor asks for. It watches from its own thread, since a blocked
// read learns of neither by itself.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds total, uint64_t min_rate,
           std::chrono::milliseconds window) {
    const bool floor = min_rate > 0 && window.count() > 0;
    if (total.count() <= 0 && !floor) return;
    thread_ = std::thread([this, cancellable, total, min_rate, window, floor] {
      using clock = std::chrono::steady_clock;
      const auto start = clock::now();
      const auto deadline = total.count() > 0 ? start + total : clock::time_point::max();
      // What one window must bring, and where the current window began.
      const uint64_t needed = floor ? min_rate * static_cast<uint64_t>(window.count()) / 1000 : 0;
      auto window_end = floor ? start + window : clock::time_point::max();
      uint64_t at_window_start = 0;
      std::unique_lock lock(mutex_);
      for (;;) {
        if (done_cv_.wait_until(lock, std::min(deadline, window_end), [this] { return done_; })) return;
        const auto now = clock::now();
        if (now >= deadline) {
          reason_ = "the request took too long";
        } else if (now >= window_end) {
          const uint64_t got = received_.load() - at_window_start;
          if (got < needed) {
            reason_ = "the download is too slow: " + std::to_string(got) + " bytes in " + seconds_text(window) +
                      ", less than " + std::to_string(min_rate) + " bytes a second";
          } else {
            at_window_start += got;
            window_end += window;
            continue;
          }
        } else {
          continue;
        }
        g_cancellable_cancel(cancellable);
        return;
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void received(size_t n) { received_ += n; }
  // Why the request was cancelled, when the watchdog did it.
  std::optional<std::string> reason() {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::optional<std::string> reason_;
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// Reads a 2xx reply's body within the request's size limit.
Result<std::string> read_body(const FetchRequest& request, SoupMessage* message, GInputStream* body,
                              GCancellable* cancellable, Watchdog& watchdog,
                              const std::function<Error(std::string)>& failed) {
  std::optional<uint64_t> total;
  SoupMessageHeaders* reply = soup_message_get_response_headers(message);
  if (soup_message_headers_get_encoding(reply) == SOUP_ENCODING_CONTENT_LENGTH)
    total = static_cast<uint64_t>(soup_message_headers_get_content_length(reply));
  if (total && *total > request.max_bytes)
    return make_error("the reply is larger than " + std::to_string(request.max_bytes) + " bytes");
  std::string bytes;
  if (total) bytes.reserve(*total);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &error);
    if (n < 0) return failed(error_text(error));
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(n) > request.max_bytes)
      return make_error("the reply is larger than " + std::to_string(request.max_bytes) + " bytes");
    bytes.append(buffer.data(), static_cast<size_t>(n));
    watchdog.received(static_cast<size_t>(n));
    if (request.on_chunk) request.on_chunk(static_cast<size_t>(n), total);
  }
}

}  // namespace

Result<std::string> http_get(const FetchRequest& request) {
  // A session per request: sessions belong to the thread that made them, and the callers run
  // on whatever worker thread the check landed on. The defaults already use the system's TLS
  // database and the desktop's proxy resolver.
  const unsigned idle_seconds =
      static_cast<unsigned>(std::max<int64_t>(1, (request.idle_timeout.count() + 999) / 1000));
  Owned<SoupSession> session(soup_session_new_with_options("timeout", idle_seconds, "idle-timeout", idle_seconds,
                                                           "user-agent", "Vantor-desktop", nullptr));
  Owned<GCancellable> cancellable(g_cancellable_new());
  Watchdog watchdog(cancellable.get(), request.total_timeout, request.min_rate, request.rate_window);
  auto failed = [&](std::string text) -> Error {
    if (auto reason = watchdog.reason()) return make_error(*reason);
    return make_error(std::move(text));
  };

  // libsoup would follow redirects on its own, asking every hop before anyone could judge it;
  // so it is told not to, and each hop is judged here before its request is made.
  std::string url = request.url;
  for (unsigned hop = 0;; ++hop) {
    if (request.check_url) {
      if (auto refusal = request.check_url(url))
        return make_error(hop == 0 ? *refusal : "redirected to a refused address: " + *refusal);
    }
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error);
    if (!uri) return make_error("not a valid address: " + error_text(error));
    Owned<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
    g_uri_unref(uri);
    if (!message) return make_error("not a valid address: " + url);
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());

    Owned<GInputStream> body(soup_session_send(session.get(), message.get(), cancellable.get(), &error));
    if (!body) return failed(error_text(error));
    const unsigned status = soup_message_get_status(message.get());
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    if (is_redirect(status) && location && *location) {
      g_input_stream_close(body.get(), nullptr, nullptr);
      if (hop + 1 > request.max_redirects)
        return make_error("too many redirects (more than " + std::to_string(request.max_redirects) + ")");
      // The target, resolved against the address that answered.
      GUri* next = g_uri_parse_relative(soup_message_get_uri(message.get()), location, GUriFlags(SOUP_HTTP_URI_FLAGS),
                                        &error);
      if (!next) return make_error("redirected to an address that does not read: " + error_text(error));
      char* text = g_uri_to_string(next);
      g_uri_unref(next);
      url = text ? text : "";
      g_free(text);
      continue;
    }
    Result<std::string> result = make_error("no reply");
    if (status < 200 || status > 299) {
      const char* reason = soup_message_get_reason_phrase(message.get());
      std::string phrase = reason && *reason ? reason : soup_status_get_phrase(status);
      result = make_error(request.status_failure + " " + std::to_string(status) + " " + phrase);
    } else {
      result = read_body(request, message.get(), body.get(), cancellable.get(), watchdog, failed);
    }
    g_input_stream_close(body.get(), nullptr, nullptr);
    return result;
  }
}

}  // namespace vantor_desktop::platform
