// The IPC bridge between page scripts and the application's command handler.
//
// Script messages name their web view (each has its own content manager) but carry neither the
// frame nor the origin that sent them, and the message handler is visible to every frame of the
// page. So the bridge makes a call from anywhere but the top frame's own bridge object
// impossible rather than unlikely: the bridge script runs at document start in the top frame
// only, before any page script, and captures in a closure what it needs: the handler's
// postMessage, JSON.stringify, Promise.reject, the document's own URL and a secret drawn for
// this web view. The host refuses every message that does not carry the secret. Page scripts
// can neither read the secret nor reach the captured built-ins, so replacing globals lets them
// neither forge a call nor intercept one. The object itself is frozen and cannot be replaced.
//
// The permission check uses the host's own view of the caller: the web view's label, its
// window's label and the web view's URL when the message arrives. The URL the bridge captured
// at document start is compared with it: when they name different origins the message comes
// from a document that the web view has already left, and the call is refused.
#include <openssl/crypto.h>
#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/gtk_internal.h"
#include "platform/ipc.h"
#include "platform/permissions.h"
#include "platform/shell_commands/dispatch.h"
#include "platform/url.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kHandlerName = "vtIpc";
constexpr size_t kSecretBytes = 16;
// The largest JSON text of arguments that the page-side object posts, in UTF-16 code units
// (the string's length in the page). The host takes messages up to this much more for the
// secret, the document's URL and the command name, and refuses larger ones before it copies
// them out of the engine's value, so that a frame posting huge strings costs it nothing.
constexpr size_t kMaxArgsLength = 1024 * 1024;
constexpr size_t kMaxMessageLength = kMaxArgsLength + 64 * 1024;
// The part of a command name that error texts quote; a page chooses the name.
constexpr size_t kQuotedCommandChars = 100;

struct Bridge {
  App* app = nullptr;
  std::weak_ptr<detail::WebViewImpl> webview;
  std::string secret;
};

std::string draw_secret() {
  unsigned char bytes[kSecretBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string hex;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

// The page-side object. The message is one string, "secret\nstart URL\nJSON arguments\ncommand":
// strings are joined without any step that a page could hook, the JSON text never holds a raw
// line feed, and the command comes last so that whatever it contains cannot shift the fields.
std::string bridge_script(const std::string& secret) {
  return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
         std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var reject = Promise.reject.bind(Promise);
  var BadCall = TypeError;
  var freeze = Object.freeze;
  var start = '' + location.href;
  var secret = ')JS" + secret +
         R"JS(';
  function invoke(command, args) {
    if (typeof command !== 'string') return reject(new BadCall('the command must be a string'));
    var json;
    try {
      json = stringify(args === undefined ? {} : args);
    } catch (error) {
      return reject(error);
    }
    if (typeof json !== 'string') return reject(new BadCall('the arguments must be JSON'));
    if (json.length > )JS" + std::to_string(kMaxArgsLength) + R"JS() return reject(new BadCall('the arguments are larger than 1 MiB'));
    return post(secret + '\n' + start + '\n' + json + '\n' + command);
  }
  Object.defineProperty(window, '__vtIpc', {
    value: freeze({ invoke: freeze(invoke) }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
}

struct Message {
  std::string_view secret, start_url, args, command;
};

std::optional<Message> split_message(std::string_view text) {
  Message m;
  std::string_view* fields[] = {&m.secret, &m.start_url, &m.args};
  for (auto* field : fields) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    *field = text.substr(0, nl);
    text.remove_prefix(nl + 1);
  }
  m.command = text;
  return m;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto pa = parse_url(a), pb = parse_url(b);
  if (!pa || !pb) return a == b;
  return pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

// The string's length in the engine's own terms (UTF-16 code units), read without copying
// the string out: a function in the message's context is asked for it.
std::optional<double> string_length(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* length_of = jsc_context_evaluate(context, "(function (s) { return s.length; })", -1);
  if (!length_of) return std::nullopt;
  JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  g_object_unref(length_of);
  if (!length) return std::nullopt;
  std::optional<double> out;
  if (jsc_value_is_number(length)) out = jsc_value_to_double(length);
  g_object_unref(length);
  return out;
}

// A command name as error texts quote it: its first 100 characters (UTF-8 sequences kept
// whole), with "…" when there was more.
std::string quoted_command(std::string_view name) {
  size_t chars = 0, end = 0;
  while (end < name.size() && chars < kQuotedCommandChars) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) ++end;
    ++chars;
  }
  return end < name.size() ? std::string(name.substr(0, end)) + "…" : std::string(name);
}

void return_error(WebKitScriptMessageReply* reply, const std::string& message) {
  webkit_script_message_reply_return_error_message(reply, message.c_str());
}

// Reply values are built in one JavaScript context of the UI process; WebKit serialises them
// for the page. The message's own value lives in a context that ends with the signal, so it
// cannot serve for replies sent later.
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

// The reply channel of one call: answers on the UI thread, from whichever thread the command
// finishes on.
InvokeReply make_reply(App* app, WebKitScriptMessageReply* reply) {
  struct Channel {
    WebKitScriptMessageReply* reply;
    explicit Channel(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    ~Channel() { webkit_script_message_reply_unref(reply); }
  };
  auto channel = std::make_shared<Channel>(reply);
  // The sink runs once. It hands its reference on to the answer, so that the WebKit reply is
  // released on the UI thread, never on the thread where the command finished.
  return InvokeReply([app, channel](bool ok, nlohmann::json value) mutable {
    auto answer = [channel = std::move(channel), ok, value = std::move(value)] {
      if (!ok) {
        return_error(channel->reply, value.is_string() ? value.get<std::string>() : value.dump());
        return;
      }
      JSCValue* result = nullptr;
      if (value.is_null()) {
        result = jsc_value_new_null(reply_context());  // most commands' answer: no JSON text needed
      } else {
        std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        result = jsc_value_new_from_json(reply_context(), text.c_str());
      }
      webkit_script_message_reply_return_value(channel->reply, result);
      g_object_unref(result);
    };
    if (app->on_ui_thread())
      answer();
    else
      app->post_to_ui(std::move(answer));
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  // Anything that is not the bridge's own message is refused with one text, which tells a
  // prober nothing about what it got wrong.
  static const std::string kRefused = "IPC call refused";
  if (!jsc_value_is_string(value)) {
    return_error(reply, kRefused);
    return TRUE;
  }
  auto length = string_length(value);
  if (!length || *length > static_cast<double>(kMaxMessageLength)) {
    return_error(reply, kRefused);
    return TRUE;
  }
  // One copy of the message, read in place.
  std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(value), &g_free);
  std::string_view text = raw ? std::string_view(raw.get()) : std::string_view();
  auto message = split_message(text);
  if (!message || message->secret.size() != bridge->secret.size() ||
      CRYPTO_memcmp(message->secret.data(), bridge->secret.data(), bridge->secret.size()) != 0) {
    return_error(reply, kRefused);
    return TRUE;
  }

  auto webview = bridge->webview.lock();
  if (!webview || !webview->view) {
    return_error(reply, kRefused);
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(webview->view);
  std::string page_url = uri ? uri : "";
  std::string command(message->command);
  App& app = *bridge->app;

  const std::string not_allowed = "Command " + quoted_command(command) + " not allowed by ACL";
  const PermissionTable* table = app.config().permissions.get();
  Caller caller{webview->label, webview->window_label, page_url, is_local_page_url(app.config().pages, page_url)};
  if (!table || !same_origin(message->start_url, page_url) || !table->allows(command, caller)) {
    return_error(reply, not_allowed);
    return TRUE;
  }

  nlohmann::json args = nlohmann::json::parse(message->args, nullptr, false);
  if (args.is_discarded()) {
    return_error(reply, "invalid args for command `" + command + "`: not JSON");
    return TRUE;
  }

  Invoke call{std::move(command),
              std::move(args),
              WebViewHandle(webview),
              webview->label,
              webview->window_label,
              std::move(page_url),
              make_reply(&app, reply)};
  if (detail::run_shell_command(app, call)) return TRUE;
  const InvokeHandler& handler = app.invoke_handler();
  if (!handler || !handler(call)) call.reply.reject("Command " + quoted_command(call.command) + " not found");
  return TRUE;
}

}  // namespace

void detail::attach_ipc_bridge(App& app, const std::shared_ptr<WebViewImpl>& webview) {
  auto* bridge = new Bridge{&app, webview, draw_secret()};
  WebKitUserContentManager* manager = webview->content_manager;
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), bridge,
                        [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);

  std::string source = bridge_script(bridge->secret);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace vantor_desktop::platform
