#include "platform/net/http_fetch.h"

#include <libsoup/soup.h>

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

// Cancels a request when its total time is up.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    thread_ = std::thread([this, cancellable, limit] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::string> http_get(const FetchRequest& request) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error);
  if (!uri) return make_error("not a valid address: " + error_text(error));
  SoupMessage* message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
  g_uri_unref(uri);
  if (!message) return make_error("not a valid address: " + request.url);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());

  // A session per request: sessions belong to the thread that made them, and the callers run
  // on whatever worker thread the check landed on. The defaults already use the system's TLS
  // database and the desktop's proxy resolver.
  const unsigned idle_seconds =
      static_cast<unsigned>(std::max<int64_t>(1, (request.idle_timeout.count() + 999) / 1000));
  SoupSession* session = soup_session_new_with_options("timeout", idle_seconds, "idle-timeout", idle_seconds,
                                                       "user-agent", "Vantor-desktop", nullptr);
  GCancellable* cancellable = g_cancellable_new();
  Result<std::string> result = make_error("no reply");
  {
    Deadline deadline(cancellable, request.total_timeout);
    auto timed_out = [&](std::string text) -> Error {
      if (deadline.expired()) return make_error("the request took too long");
      return make_error(std::move(text));
    };
    GInputStream* body = soup_session_send(session, message, cancellable, &error);
    if (!body) {
      result = timed_out(error_text(error));
    } else {
      const unsigned status = soup_message_get_status(message);
      std::optional<std::string> refusal;
      if (request.check_final_url) {
        char* final_url = g_uri_to_string(soup_message_get_uri(message));
        refusal = request.check_final_url(final_url ? final_url : "");
        g_free(final_url);
      }
      if (refusal) {
        result = make_error("redirected to a refused address: " + *refusal);
      } else if (status < 200 || status > 299) {
        const char* reason = soup_message_get_reason_phrase(message);
        std::string phrase = reason && *reason ? reason : soup_status_get_phrase(status);
        result = make_error(request.status_failure + " " + std::to_string(status) + " " + phrase);
      } else {
        std::optional<uint64_t> total;
        SoupMessageHeaders* reply = soup_message_get_response_headers(message);
        if (soup_message_headers_get_encoding(reply) == SOUP_ENCODING_CONTENT_LENGTH)
          total = static_cast<uint64_t>(soup_message_headers_get_content_length(reply));
        if (total && *total > request.max_bytes) {
          result = make_error("the reply is larger than " + std::to_string(request.max_bytes) + " bytes");
        } else {
          std::string bytes;
          if (total) bytes.reserve(*total);
          std::vector<char> buffer(64 * 1024);
          for (;;) {
            gssize n = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &error);
            if (n < 0) {
              result = timed_out(error_text(error));
              error = nullptr;
              break;
            }
            if (n == 0) {
              result = std::move(bytes);
              break;
            }
            if (bytes.size() + static_cast<size_t>(n) > request.max_bytes) {
              result = make_error("the reply is larger than " + std::to_string(request.max_bytes) + " bytes");
              break;
            }
            bytes.append(buffer.data(), static_cast<size_t>(n));
            if (request.on_chunk) request.on_chunk(static_cast<size_t>(n), total);
          }
        }
      }
      g_input_stream_close(body, nullptr, nullptr);
      g_object_unref(body);
    }
  }
  g_object_unref(cancellable);
  g_object_unref(message);
  g_object_unref(session);
  return result;
}

}  // namespace vantor_desktop::platform
