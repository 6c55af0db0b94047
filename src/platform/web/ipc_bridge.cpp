// The IPC bridge between page scripts and the application's command handler.
//
// The bridge lives in two script worlds of the top frame. The WebKit message handler is
// registered in a private world of the bridge's own, so no page script and no frame can post
// to it at all: `window.webkit.messageHandlers` of the page's world does not have it. The
// page's world gets `window.__vtIpc`, which hands each call to the private world through a DOM
// event whose type holds a token drawn for this web view; the private world checks its size,
// adds a secret of its own and the document's URL, posts it, and answers through a second
// event. So a page can only ever send what the private world lets through: a message of a
// bounded size, which the UI process reads without allocating anything large.
//
// Both scripts run at document start, before any page script. The page-world object captures
// in a closure what it needs (the event constructor, the dispatch and listener functions, the
// detail getter, JSON, Promise and Error), never calls a method that a page could replace, and
// builds its event init objects without a prototype. Page scripts can neither read the token
// nor reach the captured built-ins, so replacing globals lets them neither forge a call nor
// intercept one. The object itself is frozen and cannot be replaced. The host still refuses
// every message that does not carry the private world's secret.
//
// The permission check uses the host's own view of the caller: the web view's label, its
// window's label and the web view's URL when the message arrives. The URL the private world
// captured at document start is compared with it: when they name different origins the
// message comes from a document that the web view has already left, and the call is refused.
#include <openssl/crypto.h>
#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"
#include "platform/web/ipc.h"
#include "platform/web/permissions.h"
#include "platform/shell_commands/dispatch.h"
#include "platform/net/url.h"

namespace vantor_desktop::platform {

namespace {

constexpr const char* kHandlerName = "vtIpc";
// The script world that holds the message handler and the half of the bridge that posts.
constexpr const char* kBridgeWorld = "vantor-ipc";
constexpr size_t kSecretBytes = 16;
// Sizes in UTF-16 code units (a string's length in the page). The page-world object refuses
// arguments (their JSON text) and command names over these; the private world refuses any
// message over the total (which leaves room for the document's URL) before it posts, and the
// host checks the total again on its one copy of the text.
constexpr size_t kMaxArgsLength = 1024 * 1024;
constexpr size_t kMaxCommandLength = 64 * 1024;
constexpr size_t kMaxUrlLength = 256 * 1024;
constexpr size_t kMaxMessageLength = kMaxArgsLength + kMaxCommandLength + kMaxUrlLength + 64;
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

// Both halves of the bridge begin by agreeing on a channel: an element that neither keeps in
// the document, so that no page script ever holds it or sees the events sent on it. Each half
// listens on the document for the other's greeting, then greets from an element of its own,
// inserted for the moment of the greeting only. A half that is answered (the other half
// cancels the greeting) keeps its own element; one that is not adopts the element that the
// other half greets from later. Both run at document start, in whichever order, before any
// page script, and neither listens on the document once the channel stands.
std::string channel_script(const char* me, const char* on_channel) {
  return std::string(R"JS(
  var channel = null;
  function greeted(event) {
    if (event.detail === ')JS") + me + R"JS(') return;
    event.preventDefault();
    document.removeEventListener('vantor-ipc-hello', greeted, true);
    channel = event.target;
    )JS" + on_channel + R"JS(
  }
  document.addEventListener('vantor-ipc-hello', greeted, true);
  var own = document.createElement('span');
  var holder = document.documentElement || document;
  holder.appendChild(own);
  var heard = !own.dispatchEvent(new CustomEvent('vantor-ipc-hello', { bubbles: true, cancelable: true, detail: ')JS" +
         me + R"JS(' }));
  holder.removeChild(own);
  if (heard) {
    document.removeEventListener('vantor-ipc-hello', greeted, true);
    channel = own;
    )JS" + on_channel + R"JS(
  }
)JS";
}

// The page's world: `window.__vtIpc`. A call goes to the private world as one string,
// "id\nJSON arguments\ncommand" (the JSON text never holds a raw line feed, and the command
// comes last so that whatever it contains cannot shift the fields); the answer comes back as
// the JSON text [id, 1, value] or [id, 0, error message].
std::string page_script() {
  return R"JS((function () {
  'use strict';
  var apply = Reflect.apply;
  var send = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var Pledge = Promise;
  var reject = Promise.reject.bind(Promise);
  var BadCall = TypeError;
  var Failure = Error;
  var freeze = Object.freeze;
  var pending = Object.create(null);
  var next = 0;
  function settle(event) {
    var answer;
    try {
      answer = parse(apply(detailOf, event, []));
    } catch (error) {
      return;
    }
    var call = pending[answer[0]];
    if (!call) return;
    delete pending[answer[0]];
    if (answer[1] === 1) call[0](answer[2]);
    else call[1](new Failure(answer[2]));
  })JS" + channel_script("page", "channel.addEventListener('answer', settle);") +
         R"JS(
  function invoke(command, args) {
    if (typeof command !== 'string') return reject(new BadCall('the command must be a string'));
    if (command.length > )JS" + std::to_string(kMaxCommandLength) + R"JS() return reject(new BadCall('the command name is longer than 64 KiB'));
    var json;
    try {
      json = stringify(args === undefined ? {} : args);
    } catch (error) {
      return reject(error);
    }
    if (typeof json !== 'string') return reject(new BadCall('the arguments must be JSON'));
    if (json.length > )JS" + std::to_string(kMaxArgsLength) + R"JS() return reject(new BadCall('the arguments are larger than 1 MiB'));
    if (!channel) return reject(new Failure('IPC call refused'));
    var id = '' + next++;
    var message = id + '\n' + json + '\n' + command;
    return new Pledge(function (resolve, fail) {
      pending[id] = [resolve, fail];
      apply(send, channel, [new Custom('call', { __proto__: null, detail: message })]);
    });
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

// The private world: the only script that can reach the message handler. It posts
// "secret\nstart URL\nJSON arguments\ncommand" for each call of a bounded size.
std::string private_script(const std::string& secret) {
  return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
         std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var start = '' + location.href;
  var secret = ')JS" + secret + R"JS(';
  var limit = )JS" + std::to_string(kMaxMessageLength) + R"JS(;
  function answer(id, ok, value) {
    var text;
    try {
      text = JSON.stringify([id, ok, value === undefined ? null : value]);
    } catch (error) {
      text = JSON.stringify([id, 0, String(error)]);
    }
    channel.dispatchEvent(new CustomEvent('answer', { detail: text }));
  }
  function called(event) {
    var message = event.detail;
    if (typeof message !== 'string') return;
    var cut = message.indexOf('\n');
    if (cut < 0 || cut > 20) return;
    var id = message.slice(0, cut);
    var text = secret + '\n' + start + '\n' + message.slice(cut + 1);
    if (text.length > limit) {
      answer(id, 0, 'IPC call refused');
      return;
    }
    handler.postMessage(text).then(function (value) {
      answer(id, 1, value);
    }, function (error) {
      answer(id, 0, error && error.message !== undefined ? String(error.message) : String(error));
    });
  })JS" + channel_script("bridge", "channel.addEventListener('call', called);") +
         R"JS(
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
  // Only the bridge's private world can post here, and it sends nothing larger than the
  // bound; the message is read in place from one copy, and checked again in UTF-8 terms
  // (at most three bytes for each UTF-16 unit).
  std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(value), &g_free);
  std::string_view text = raw ? std::string_view(raw.get()) : std::string_view();
  auto message = text.size() <= 3 * kMaxMessageLength ? split_message(text) : std::nullopt;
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

  const PermissionTable* table = app.config().permissions.get();
  Caller caller{webview->label, webview->window_label, page_url, is_local_page_url(app.config().pages, page_url)};
  if (!table || !same_origin(message->start_url, page_url) || !table->allows(command, caller)) {
    return_error(reply, "Command " + quoted_command(command) + " not allowed by ACL");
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
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);

  std::string page = page_script();
  std::string own = private_script(bridge->secret);
  WebKitUserScript* scripts[] = {
      webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_new_for_world(own.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace vantor_desktop::platform
