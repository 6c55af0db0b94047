// The IPC bridge between page scripts and the application's command handler.
//
// The bridge lives in two script worlds of the top frame. The WebKit message handler is
// registered in a private world of the bridge's own, so no page script and no frame can post
// to it at all: `window.webkit.messageHandlers` of the page's world does not have it. The
// page's world gets `window.__vtIpc`, which hands each call to the private world through a DOM
// event on an element that no page holds; the private world checks its size, adds a secret of
// its own and the document's URL, posts it, and answers through another event. So a page can
// only ever send what the private world lets through: messages of a bounded size, and no
// more of them at once than the bound of calls in flight allows (kMaxCallsInFlight), which
// the UI process reads without allocating anything large. A call beyond that bound is
// refused in the page's process, so it never costs the UI thread anything. The bound is kept
// per document; it holds for the web view as well, since a view's next document loads only
// once the UI process has taken its navigation decision, which waits behind every message that
// the document before it sent.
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
// arguments (their JSON text) and command names over these; the private world refuses them
// again before it posts, and the host checks each field again on its one copy of the text.
constexpr size_t kMaxArgsLength = 1024 * 1024;
constexpr size_t kMaxCommandLength = 64 * 1024;
constexpr size_t kMaxUrlLength = 256 * 1024;
// What a document may have in flight: calls sent and not yet answered, and the length of
// their arguments and names together. The client's own pages have one call in flight at a
// time (a title-bar action, the Code start page's poll, a theme report), the runtime's pages
// a burst of notifications, and a title-bar page that builds a menu through the shell's
// commands a few dozen small calls at once; the one large kind of call, an image, carries at
// most the 1 MiB of one call's arguments. 64 calls and 4 MiB admit all of that with room, and
// keep what waits for the UI thread to a few milliseconds of its work: the UI process reads
// every message it is sent at once, while it answers them one after the other, so without a
// bound a page could queue gigabytes there and hold the UI thread for as long as they take.
constexpr size_t kMaxCallsInFlight = 64;
constexpr size_t kMaxLengthInFlight = 4 * 1024 * 1024;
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

// The refusals of calls beyond the bound of calls in flight.
std::string too_many_calls_text() {
  return "IPC call refused: " + std::to_string(kMaxCallsInFlight) + " calls are already waiting for an answer";
}
std::string too_long_text() {
  return "IPC call refused: the calls waiting for an answer would carry more than " +
         std::to_string(kMaxLengthInFlight / (1024 * 1024)) + " MiB";
}

// The bound, as both halves of the bridge keep it: `waiting` calls of `waitingLength` units in
// all are sent and not yet answered. The page-world half refuses a call beyond it before it
// even writes the arguments as JSON, the private world again before it posts; both count the
// same calls, since every call that the first lets through reaches the second and every
// answer passes both.
std::string bound_script() {
  return "var maxCalls = " + std::to_string(kMaxCallsInFlight) + ", maxLength = " +
         std::to_string(kMaxLengthInFlight) + ";\n  var tooMany = " + nlohmann::json(too_many_calls_text()).dump() +
         ", tooLong = " + nlohmann::json(too_long_text()).dump() + ";\n  var waiting = 0, waitingLength = 0;\n";
}

// The page's world: `window.__vtIpc`. A call goes to the private world as two events: its id
// and command ("id\ncommand"), then its JSON arguments as they are, so that the arguments'
// text is never copied into another string on its way; the answer comes back as the JSON text
// [id, 1, value] or [id, 0, error message].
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
  )JS" + bound_script() + R"JS(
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
    waiting -= 1;
    waitingLength -= call[2];
    if (answer[1] === 1) call[0](answer[2]);
    else call[1](new Failure(answer[2]));
  })JS" + channel_script("page", "channel.addEventListener('answer', settle);") +
         R"JS(
  function invoke(command, args) {
    if (typeof command !== 'string') return reject(new BadCall('the command must be a string'));
    if (command.length > )JS" + std::to_string(kMaxCommandLength) + R"JS() return reject(new BadCall('the command name is longer than 64 KiB'));
    if (waiting >= maxCalls) return reject(new Failure(tooMany));
    var json;
    try {
      json = stringify(args === undefined ? {} : args);
    } catch (error) {
      return reject(error);
    }
    if (typeof json !== 'string') return reject(new BadCall('the arguments must be JSON'));
    if (json.length > )JS" + std::to_string(kMaxArgsLength) + R"JS() return reject(new BadCall('the arguments are larger than 1 MiB'));
    var length = json.length + command.length;
    if (waitingLength + length > maxLength) return reject(new Failure(tooLong));
    if (!channel) return reject(new Failure('IPC call refused'));
    var id = '' + next++;
    return new Pledge(function (resolve, fail) {
      pending[id] = [resolve, fail, length];
      waiting += 1;
      waitingLength += length;
      apply(send, channel, [new Custom('call', { __proto__: null, detail: id + '\n' + command })]);
      apply(send, channel, [new Custom('args', { __proto__: null, detail: json })]);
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
// [secret, start URL, command, JSON arguments, the three texts' length] for each call within
// the bounds.
std::string private_script(const std::string& secret) {
  return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.)JS" +
         std::string(kHandlerName) + R"JS(;
  if (!handler) return;
  var start = '' + location.href;
  var secret = ')JS" + secret + R"JS(';
  )JS" + bound_script() + R"JS(
  var head = null;
  function answer(id, ok, value) {
    var text;
    try {
      text = JSON.stringify([id, ok, value === undefined ? null : value]);
    } catch (error) {
      text = JSON.stringify([id, 0, String(error)]);
    }
    channel.dispatchEvent(new CustomEvent('answer', { detail: text }));
  }
  function headed(event) {
    head = typeof event.detail === 'string' ? event.detail : null;
  }
  function called(event) {
    var args = event.detail, call = head;
    head = null;
    if (typeof args !== 'string' || call === null) return;
    var cut = call.indexOf('\n');
    if (cut < 0 || cut > 20) return;
    var id = call.slice(0, cut);
    // A lone surrogate has no UTF-8 form, and the host's copy of the text would end there:
    // it becomes U+FFFD, and the name stays whole (a command that does not exist).
    var command = call.slice(cut + 1);
    if (typeof command.toWellFormed === 'function') command = command.toWellFormed();
    if (args.length > )JS" + std::to_string(kMaxArgsLength) + R"JS( || command.length > )JS" +
         std::to_string(kMaxCommandLength) + R"JS( || start.length > )JS" + std::to_string(kMaxUrlLength) + R"JS() {
      answer(id, 0, 'IPC call refused');
      return;
    }
    var length = args.length + command.length;
    if (waiting >= maxCalls) {
      answer(id, 0, tooMany);
      return;
    }
    if (waitingLength + length > maxLength) {
      answer(id, 0, tooLong);
      return;
    }
    waiting += 1;
    waitingLength += length;
    function done() {
      waiting -= 1;
      waitingLength -= length;
    }
    var sent;
    try {
      sent = handler.postMessage([secret, start, command, args, start.length + command.length + args.length]);
    } catch (error) {
      done();
      answer(id, 0, 'IPC call refused');
      return;
    }
    sent.then(function (value) {
      done();
      answer(id, 1, value);
    }, function (error) {
      done();
      answer(id, 0, error && error.message !== undefined ? String(error.message) : String(error));
    });
  })JS" + channel_script("bridge", "channel.addEventListener('call', headed); channel.addEventListener('args', called);") +
         R"JS(
})();
)JS";
}

// One field of the private world's message, read with its length: a NUL inside it stays
// part of it, so no field can end early. Null when it is not a string or longer than `limit`
// UTF-16 units (at most three bytes each in UTF-8).
struct Field {
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes{nullptr, &g_bytes_unref};
  std::string_view text() const {
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes.get(), &size) : nullptr;
    return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
  }
};

std::optional<Field> read_field(JSCValue* message, unsigned index, size_t limit) {
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(jsc_value_object_get_property_at_index(message, index),
                                                            &g_object_unref);
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  Field field;
  field.bytes.reset(jsc_value_to_string_as_bytes(value.get()));
  if (!field.bytes || g_bytes_get_size(field.bytes.get()) > 3 * limit) return std::nullopt;
  return field;
}

// The length of a UTF-8 text in UTF-16 units, as the page counts it.
size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) units += byte >= 0xf0 ? 2 : 1;
  }
  return units;
}

struct Message {
  Field secret, start_url, command, args;
};

// The private world posts [secret, start URL, command, JSON arguments, length]. The length of
// the three texts as the page counted them is checked against what arrived, so that a text
// whose conversion ended early (on a lone surrogate, which the private world replaces) is
// refused rather than read as a shorter one.
std::optional<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_array(value)) return std::nullopt;
  auto secret = read_field(value, 0, 2 * kSecretBytes);
  auto start_url = read_field(value, 1, kMaxUrlLength);
  auto command = read_field(value, 2, kMaxCommandLength);
  auto args = read_field(value, 3, kMaxArgsLength);
  if (!secret || !start_url || !command || !args) return std::nullopt;
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> length(jsc_value_object_get_property_at_index(value, 4),
                                                             &g_object_unref);
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double sent = jsc_value_to_double(length.get());
  const size_t arrived = utf16_length(start_url->text()) + utf16_length(command->text()) + utf16_length(args->text());
  if (sent != static_cast<double>(arrived)) return std::nullopt;
  return Message{std::move(*secret), std::move(*start_url), std::move(*command), std::move(*args)};
}

bool same_origin(std::string_view a, std::string_view b) {
  auto pa = parse_url(a), pb = parse_url(b);
  if (!pa || !pb) return a == b;
  return pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

// A command name as error texts quote it: its first 100 characters (UTF-8 sequences kept
// whole), with "…" when there was more, and a NUL written as \u0000, so that no error text
// carries one.
std::string quoted_command(std::string_view name) {
  size_t chars = 0, end = 0;
  while (end < name.size() && chars < kQuotedCommandChars) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80) ++end;
    ++chars;
  }
  std::string quoted;
  quoted.reserve(end + 3);
  for (char c : name.substr(0, end)) {
    if (c == '\0')
      quoted += "\\u0000";
    else
      quoted += c;
  }
  if (end < name.size()) quoted += "…";
  return quoted;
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
  // Only the bridge's private world can post here, and it sends nothing larger than the
  // bounds; each field is read in place from one copy of its text.
  auto message = read_message(value);
  if (!message) {
    return_error(reply, kRefused);
    return TRUE;
  }
  std::string_view secret = message->secret.text();
  if (secret.size() != bridge->secret.size() ||
      CRYPTO_memcmp(secret.data(), bridge->secret.data(), bridge->secret.size()) != 0) {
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
  std::string command(message->command.text());
  App& app = *bridge->app;

  const PermissionTable* table = app.config().permissions.get();
  Caller caller{webview->label, webview->window_label, page_url, is_local_page_url(app.config().pages, page_url)};
  if (!table || !same_origin(message->start_url.text(), page_url) || !table->allows(command, caller)) {
    return_error(reply, "Command " + quoted_command(command) + " not allowed by ACL");
    return TRUE;
  }

  nlohmann::json args = nlohmann::json::parse(message->args.text(), nullptr, false);
  message.reset();  // the arguments' text is not needed once they are parsed
  if (args.is_discarded()) {
    return_error(reply, "invalid args for command `" + quoted_command(command) + "`: not JSON");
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
