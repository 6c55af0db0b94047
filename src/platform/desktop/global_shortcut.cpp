// Global shortcuts under X11: a passive key grab on the root window, made on an X connection of
// our own so that its events never mix with the toolkit's. libX11 is loaded at run time; its
// header gives the types only. The connection's socket is watched by the GLib main loop, so
// shortcut events arrive on the UI thread. libXi, when there is one, tells when a grabbed key
// goes up again.

#include "platform/desktop/global_shortcut.h"

#include "platform/core/dynamic_library.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <dlfcn.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
// Xlib names its status type with a macro, which would rename ours.
#undef Status

#include <cstring>
#include <mutex>
#include <deque>
#include <vector>

#include "platform/core/app.h"

namespace vantor_desktop::platform {

std::string Shortcut::text() const {
  std::string out;
  if (control) out += "Control+";
  if (shift) out += "Shift+";
  if (alt) out += "Alt+";
  if (super) out += "Super+";
  return out + key;
}

namespace {

constexpr const char* kLibrary = "libX11.so.6";

struct XApi {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  decltype(&XStringToKeysym) string_to_keysym = nullptr;
  decltype(&XKeysymToKeycode) keysym_to_keycode = nullptr;
  decltype(&XGrabKey) grab_key = nullptr;
  decltype(&XUngrabKey) ungrab_key = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XSetErrorHandler) set_error_handler = nullptr;
  decltype(&XGetErrorText) get_error_text = nullptr;
  decltype(&XPending) pending = nullptr;
  decltype(&XNextEvent) next_event = nullptr;
  decltype(&XConnectionNumber) connection_number = nullptr;
  decltype(&XGetModifierMapping) get_modifier_mapping = nullptr;
  decltype(&XFreeModifiermap) free_modifiermap = nullptr;
  decltype(&XkbSetDetectableAutoRepeat) set_detectable_auto_repeat = nullptr;
  decltype(&XUngrabKeyboard) ungrab_keyboard = nullptr;
  decltype(&XQueryKeymap) query_keymap = nullptr;
  decltype(&XQueryExtension) query_extension = nullptr;
  decltype(&XGetEventData) get_event_data = nullptr;
  decltype(&XFreeEventData) free_event_data = nullptr;
};

struct XiApi {
  decltype(&XIQueryVersion) query_version = nullptr;
  decltype(&XISelectEvents) select_events = nullptr;
};

Result<const XApi*> x_api() {
  static XApi api;
  static std::string error;
  static std::once_flag once;
  std::call_once(once, [] {
    DynamicLibrary lib(kLibrary, kLibrary);
    auto load = [&](auto& fn, const char* name) { lib.load(fn, name); };
    load(api.open_display, "XOpenDisplay");
    load(api.default_root, "XDefaultRootWindow");
    load(api.string_to_keysym, "XStringToKeysym");
    load(api.keysym_to_keycode, "XKeysymToKeycode");
    load(api.grab_key, "XGrabKey");
    load(api.ungrab_key, "XUngrabKey");
    load(api.sync, "XSync");
    load(api.set_error_handler, "XSetErrorHandler");
    load(api.get_error_text, "XGetErrorText");
    load(api.pending, "XPending");
    load(api.next_event, "XNextEvent");
    load(api.connection_number, "XConnectionNumber");
    load(api.get_modifier_mapping, "XGetModifierMapping");
    load(api.free_modifiermap, "XFreeModifiermap");
    load(api.set_detectable_auto_repeat, "XkbSetDetectableAutoRepeat");
    load(api.ungrab_keyboard, "XUngrabKeyboard");
    load(api.query_keymap, "XQueryKeymap");
    load(api.query_extension, "XQueryExtension");
    load(api.get_event_data, "XGetEventData");
    load(api.free_event_data, "XFreeEventData");
    error = lib.error();
  });
  if (!error.empty()) return make_error(error);
  return &api;
}

// Null when libXi cannot be loaded.
const XiApi* xi_api() {
  static XiApi api;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    DynamicLibrary lib("libXi.so.6", "libXi.so.6");
    lib.load(api.query_version, "XIQueryVersion");
    lib.load(api.select_events, "XISelectEvents");
    loaded = lib.error().empty();
  });
  return loaded ? &api : nullptr;
}

// Asks for the raw key releases of the whole display, which come whoever has the focus or a
// grab (XInput 2.1 and later). Returns the extension's opcode, or -1 when the server or the
// library cannot give them.
int select_raw_key_releases(const XApi& x, Display* display, Window root) {
  const XiApi* xi = xi_api();
  int opcode = 0, event = 0, error = 0;
  if (!xi || !x.query_extension(display, "XInputExtension", &opcode, &event, &error)) return -1;
  int major = 2, minor = 1;
  if (xi->query_version(display, &major, &minor) != Success || (major == 2 && minor < 1)) return -1;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  xi->select_events(display, root, &mask, 1);
  return opcode;
}

// The first X error seen while errors are being collected (UI thread only).
int collected_error = 0;
std::string collected_text;
const XApi* error_api = nullptr;

int collect_error(Display* display, XErrorEvent* event) {
  if (collected_error == 0) {
    collected_error = event->error_code;
    char text[256] = {0};
    error_api->get_error_text(display, event->error_code, text, sizeof text);
    collected_text = text;
  }
  return 0;
}

// The mask of the modifier that a key is mapped to (Num Lock moves between Mod2 and others).
unsigned modifier_of(const XApi& x, Display* display, KeySym keysym) {
  KeyCode code = x.keysym_to_keycode(display, keysym);
  if (!code) return 0;
  XModifierKeymap* map = x.get_modifier_mapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && !mask; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == code) mask = 1u << mod;
  x.free_modifiermap(map);
  return mask;
}

unsigned mask_of(const Shortcut& s) {
  unsigned m = 0;
  if (s.control) m |= ControlMask;
  if (s.shift) m |= ShiftMask;
  if (s.alt) m |= Mod1Mask;
  if (s.super) m |= Mod4Mask;
  return m;
}

}  // namespace

// How long the toolkit is given to see the focus come back, and how often a held key is checked.
constexpr guint kSettleMs = 15;
constexpr guint kPollMs = 40;

struct GlobalShortcuts::Impl {
  App* app = nullptr;
  const XApi* x = nullptr;
  Display* display = nullptr;
  Window root = 0;
  ShortcutHandler handler;
  unsigned num_lock = 0;
  int xi_opcode = -1;  // the raw key releases' extension, or -1 when they do not come

  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned mask;
    bool down = false;
  };
  // Stable addresses: timers hold pointers to their grab.
  std::deque<Grab> grabs;

  // The lock-key combinations that every grab is repeated for, so that Caps Lock or Num Lock
  // being on never hides the shortcut.
  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> v{0, LockMask};
    if (num_lock && num_lock != LockMask) {
      v.push_back(num_lock);
      v.push_back(num_lock | LockMask);
    }
    return v;
  }

  void drain() {
    while (x->pending(display) > 0) {
      XEvent event;
      x->next_event(display, &event);
      if (event.type == GenericEvent && event.xcookie.extension == xi_opcode) {
        raw_event(event.xcookie);
        continue;
      }
      if (event.type == KeyRelease) {
        // Our grab was still active when the key went up: the release came here, and the
        // server leaves out its raw release.
        key_up(event.xkey.keycode);
        continue;
      }
      if (event.type != KeyPress) continue;
      const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
      for (auto& grab : grabs) {
        if (event.xkey.keycode != grab.code || (event.xkey.state & relevant) != grab.mask) continue;
        pressed(grab, event.xkey.time);
        break;
      }
    }
  }

  // A key went up. It is taken in the order the server saw it, so a press that follows is never
  // mistaken for the held key's repeat.
  void raw_event(XGenericEventCookie& cookie) {
    if (!x->get_event_data(display, &cookie)) return;
    if (cookie.evtype == XI_RawKeyRelease) key_up(static_cast<unsigned>(static_cast<XIRawEvent*>(cookie.data)->detail));
    x->free_event_data(display, &cookie);
  }

  void key_up(unsigned code) {
    for (auto& grab : grabs)
      if (grab.code == code) released(grab);
  }

  void released(Grab& grab) {
    if (!grab.down) return;
    grab.down = false;
    if (handler) handler(*app, grab.shortcut, ShortcutState::Released);
  }

  // The press activated our grab of the whole keyboard, and the toolkit takes such a grab for
  // a loss of focus: the focused window would look unfocused to the handler. So the grab is
  // let go at once, and the handler runs once the toolkit has seen the focus come back. The
  // release then goes to the focused window; it reaches us as a raw key release (or as the
  // release itself while our grab lasts), and on a server without raw events the key is
  // watched until it is up. Presses until then are the key's repeats.
  void pressed(Grab& grab, Time time) {
    if (grab.down) return;
    grab.down = true;
    x->ungrab_keyboard(display, time);
    x->sync(display, False);
    struct Call {
      Impl* self;
      Grab* grab;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, kSettleMs,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          if (call->self->handler) call->self->handler(*call->self->app, call->grab->shortcut, ShortcutState::Pressed);
          return G_SOURCE_REMOVE;
        },
        new Call{this, &grab}, [](gpointer data) { delete static_cast<Call*>(data); });
    if (xi_opcode >= 0) return;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, kPollMs,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          if (!call->grab->down) return G_SOURCE_REMOVE;
          char keys[32];
          call->self->x->query_keymap(call->self->display, keys);
          const KeyCode code = call->grab->code;
          if (keys[code / 8] & (1 << (code % 8))) return G_SOURCE_CONTINUE;
          call->self->released(*call->grab);
          return G_SOURCE_REMOVE;
        },
        new Call{this, &grab}, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  static gboolean readable(gint, GIOCondition, gpointer data) {
    static_cast<Impl*>(data)->drain();
    return G_SOURCE_CONTINUE;
  }
};

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlobalShortcuts::~GlobalShortcuts() = default;

Result<GlobalShortcuts*> GlobalShortcuts::add(App& app, ShortcutHandler handler) {
  return app.run_on_ui([&]() -> Result<GlobalShortcuts*> {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || std::strcmp(G_OBJECT_TYPE_NAME(gdk), "GdkX11Display") != 0)
      return make_error("global shortcuts need an X11 session; this one is not");
    auto x = x_api();
    if (!x) return make_error(x.error());
    Display* display = x.value()->open_display(gdk_display_get_name(gdk));
    if (!display) return make_error(std::string("could not open the X display ") + gdk_display_get_name(gdk));

    auto impl = std::make_unique<Impl>();
    impl->app = &app;
    impl->x = x.value();
    impl->display = display;
    impl->root = x.value()->default_root(display);
    impl->handler = std::move(handler);
    impl->num_lock = modifier_of(*impl->x, display, x.value()->string_to_keysym("Num_Lock"));
    impl->xi_opcode = select_raw_key_releases(*impl->x, display, impl->root);
    Bool supported = False;
    impl->x->set_detectable_auto_repeat(display, True, &supported);
    g_unix_fd_add(x.value()->connection_number(display), G_IO_IN, &Impl::readable, impl.get());

    // The service lives as long as the process, like the shortcuts it holds.
    static std::vector<std::unique_ptr<GlobalShortcuts>> services;
    services.push_back(std::make_unique<GlobalShortcuts>(std::move(impl)));
    return services.back().get();
  });
}

Status GlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  Impl& in = *impl_;
  return in.app->run_on_ui([&]() -> Status {
    const XApi& x = *in.x;
    KeySym keysym = x.string_to_keysym(shortcut.key.c_str());
    if (keysym == NoSymbol) return make_error("unknown key " + shortcut.key);
    KeyCode code = x.keysym_to_keycode(in.display, keysym);
    if (!code) return make_error("no key on this keyboard gives " + shortcut.key);
    const unsigned mask = mask_of(shortcut);

    // Grab errors arrive asynchronously: collect them over a round trip. The handler is the
    // process's one X error handler, so the toolkit's is put back at once.
    error_api = &x;
    collected_error = 0;
    collected_text.clear();
    auto previous = x.set_error_handler(collect_error);
    for (unsigned variant : in.lock_variants())
      x.grab_key(in.display, code, mask | variant, in.root, False, GrabModeAsync, GrabModeAsync);
    x.sync(in.display, False);
    x.set_error_handler(previous);

    if (collected_error != 0) {
      for (unsigned variant : in.lock_variants()) x.ungrab_key(in.display, code, mask | variant, in.root);
      x.sync(in.display, False);
      std::string why = collected_text.empty() ? "X error " + std::to_string(collected_error) : collected_text;
      return make_error(why + " (" + shortcut.text() + " is grabbed by another client)");
    }
    in.grabs.push_back({shortcut, code, mask});
    in.drain();
    return Ok{};
  });
}

}  // namespace vantor_desktop::platform
