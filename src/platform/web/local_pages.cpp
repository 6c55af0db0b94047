/*
 * Serves built-in HTML pages on the shell's own URI scheme. register_local_scheme hooks
 * handle_request to the context with the App as its data, so the App must outlive the context's
 * use of the scheme. handle_request checks that the host is "app". serve_local_page then finds the
 * page by path in the config's table, Brotli-decompresses it and puts a fresh nonce into each
 * style placeholder. It also extends the configured Content-Security-Policy through
 * add_to_directive with the page's script hashes, the nonce and its connect sources. A wrong host,
 * an unknown path or an undecodable page gets a not-found error instead of a response.
 */
#include "platform/web/local_pages.h"

#include <brotli/decode.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>

#include "platform/core/crypto.h"
#include "platform/core/gtk_internal.h"

namespace vantor_desktop::platform {

namespace {

// Decodes in 16 KiB chunks, appending each chunk's filled part, and repeats only while the decoder
// asks for more output room.
std::optional<std::string> decompress(std::span<const uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = data.size();
  const uint8_t* next_in = data.data();
  BrotliDecoderResult result;
  do {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Truncated or corrupt input ends the loop with a result other than success and yields nothing.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

// Splits on ';', trims leading spaces, drops empty parts and rejoins with "; ". The sources go
// onto every part whose first word matches exactly. For example, "default-src 'self';script-src
// 'self'" with script-src and "'sha256-x'" becomes "default-src 'self'; script-src 'self'
// 'sha256-x'".
std::string add_to_directive(std::string_view policy, std::string_view directive, std::string_view sources) {
  std::string out;
  bool found = false;
  size_t start = 0;
  // Using <= lets the last part, which has no ';' after it, be read; an empty policy runs once on
  // an empty part.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) {
      if (!out.empty()) out += "; ";
      out += part;
      std::string_view name = part.substr(0, part.find(' '));
      if (name == directive && !sources.empty()) {
        out += ' ';
        out += sources;
        found = true;
      }
    }
    start = end + 1;
  }
  // With no matching directive the directive is appended. Empty sources leave the policy only
  // normalized.
  if (!found && !sources.empty()) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += sources;
  }
  return out;
}

std::optional<PageResponse> serve_local_page(const std::vector<LocalPage>& pages, std::string_view path,
                                             std::string_view policy, std::string_view nonce) {
  auto page = std::find_if(pages.begin(), pages.end(), [&](const LocalPage& p) { return p.key == path; });
  if (page == pages.end()) return std::nullopt;
  auto html = decompress(page->compressed);
  if (!html) return std::nullopt;
  // The search resumes after the inserted nonce, so the nonce's own text is never scanned again.
  for (size_t at = html->find(kStyleNoncePlaceholder); at != std::string::npos;
       at = html->find(kStyleNoncePlaceholder, at + nonce.size()))
    html->replace(at, kStyleNoncePlaceholder.size(), nonce);

  // With no hashes the string stays empty and script-src is left as configured.
  std::string hashes;
  for (const auto& h : page->hashes) {
    if (!hashes.empty()) hashes += ' ';
    hashes += h;
  }
  std::string csp = add_to_directive(policy, "script-src", hashes);
  csp = add_to_directive(csp, "style-src", "'nonce-" + std::string(nonce) + "'");
  csp = add_to_directive(csp, "connect-src", page->connect_sources);
  return PageResponse{std::move(*html), std::move(csp)};
}

std::string fresh_nonce() {
  unsigned char bytes[16];
  fill_random(bytes, sizeof bytes);
  gchar* encoded = g_base64_encode(bytes, sizeof bytes);
  std::string out(encoded);
  g_free(encoded);
  return out;
}

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the page table and nothing else; it has no side effects, because any document
// (a cross-origin frame included) can make it answer a request.
void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the App address given at registration.
  App& app = *static_cast<App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  // The host compare ignores case, so "APP" is accepted too.
  bool right_host = parsed && g_uri_get_host(parsed) && g_ascii_strcasecmp(g_uri_get_host(parsed), "app") == 0;
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!right_host) return finish_not_found(request);

  const ShellConfig& config = app.config();
  // A new nonce per request gives every response its own style nonce, matching its own policy.
  auto response = serve_local_page(config.pages, path, config.content_security_policy, fresh_nonce());
  if (!response) return finish_not_found(request);

  gsize size = response->html.size();
  // The bytes hold their own copy of the HTML, because response is destroyed when this function
  // returns.
  GBytes* bytes = g_bytes_new_take(g_strdup(response->html.c_str()), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(reply, "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void detail::register_local_scheme(App& app, WebKitWebContext* context) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets its pages be treated like those of a secure
  // origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vantor_desktop::platform
