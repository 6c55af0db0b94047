// Menus over GTK. Accelerators are connected as closures of an accel group on the window that
// carries the menu, not as accelerators of the menu items: GTK stops firing item accelerators
// once the menu bar is hidden, and the main window always hides its bar. The closures fire
// before the focused web view sees the key, so the edit accelerators run WebKit's editing
// commands on that web view themselves.

#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/core/app.h"
#include "platform/core/gtk_internal.h"
#include "platform/window/window_internal.h"
#include "platform/window/menu_gtk.h"

namespace vantor_desktop::platform {

using detail::MenuItemImpl;

namespace {

// Key of the window's object data that holds its menu bar widget; a window carrying it is skipped
// by set_application_menu, and the visibility functions find the bar through it.
constexpr const char* kMenuBarKey = "vantor-menu-bar";

// The mutex guards the handler because set_menu_event_handler may run on any thread while dispatch
// reads it on the UI thread.
struct Registry {
  std::mutex mutex;
  MenuEventHandler handler;
};
Registry& registry() {
  static Registry r;
  return r;
}

// Runs fn on the UI thread when the application runs, else right here (menus made before the
// application exists have no widgets yet).
template <class F>
void on_ui(F&& fn) {
  App* app = App::current();
  if (app && app->internals().loop)
    app->run_on_ui(std::forward<F>(fn));
  else
    fn();
}

void dispatch(const std::string& id) {
  // The handler is copied under the lock and called after releasing it, so a handler that itself
  // calls set_menu_event_handler does not block on the same non-recursive mutex.
  MenuEventHandler handler;
  {
    std::lock_guard lock(registry().mutex);
    handler = registry().handler;
  }
  // Without a current application the event is dropped.
  if (handler && App::current()) handler(*App::current(), id);
}

void dispatch_item(MenuItemImpl& item) {
  // Same copy-then-call pattern; an item's own handler takes the event in place of the
  // application-wide one, which then never sees the id.
  std::function<void()> own;
  {
    std::lock_guard lock(item.mutex);
    own = item.own_handler;
  }
  if (own)
    own();
  else
    dispatch(item.id);
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto* item = static_cast<MenuItemImpl*>(data);
  // The mark is read from the widget that fired and stored as the item's state, which is_checked
  // then returns.
  if (item->check) {
    const bool active = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    {
      std::lock_guard lock(item->mutex);
      item->checked = active;
    }
    // Other widgets of the same item follow without emitting events of their own.
    for (GtkWidget* other : item->widgets) {
      if (other == GTK_WIDGET(widget)) continue;
      // Blocking matches this function and this item only, so other handlers on the widget keep
      // running while its mark is set.
      g_signal_handlers_block_by_func(other, reinterpret_cast<gpointer>(on_item_activate), data);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(other), active);
      g_signal_handlers_unblock_by_func(other, reinterpret_cast<gpointer>(on_item_activate), data);
    }
  }
  dispatch_item(*item);
}

// Removing the destroyed widget keeps set_text, set_enabled and set_checked from touching it
// later; the heap shared_ptr passed here keeps the item alive while the widget is connected.
void on_item_destroy(GtkWidget* widget, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<MenuItemImpl>*>(data);
  std::erase((*holder)->widgets, widget);
}

// Deletes the shared_ptr copy when the destroy connection is released, dropping that reference to
// the item.
void free_holder(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<MenuItemImpl>*>(data); }

struct StandardInfo {
  const char* label;
  const char* accelerator;
};

// Labels carry mnemonic underscores; the accelerator text is read by parse_accelerator in
// build_standard, which never asks for a separator because it builds one before reaching here.
StandardInfo standard_info(StandardItem item) {
  switch (item) {
    case StandardItem::Undo: return {"_Undo", "Ctrl+Z"};
    case StandardItem::Redo: return {"_Redo", "Ctrl+Shift+Z"};
    case StandardItem::Cut: return {"Cu_t", "Ctrl+X"};
    case StandardItem::Copy: return {"_Copy", "Ctrl+C"};
    case StandardItem::Paste: return {"_Paste", "Ctrl+V"};
    case StandardItem::SelectAll: return {"Select _All", "Ctrl+A"};
    case StandardItem::Fullscreen: return {"Toggle _Full Screen", "F11"};
    case StandardItem::Separator: break;
  }
  return {"", nullptr};
}

// Returns the last active toplevel in GTK's list, or nullptr when none is active, in which case
// run_standard does nothing.
GtkWindow* active_window() {
  GList* list = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = list; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  g_list_free(list);
  return found;
}

void run_standard(StandardItem item, GtkWindow* target) {
  GtkWindow* window = target ? target : active_window();
  if (!window) return;
  if (item == StandardItem::Fullscreen) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realised has no GdkWindow and counts as not full-screen, so the toggle
    // makes it full-screen.
    const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
    full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
    return;
  }
  GtkWidget* focus = gtk_window_get_focus(window);
  // The edit commands act only on a focused web view; any other focus, or none, leaves them
  // without effect.
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return;
  const char* command = nullptr;
  switch (item) {
    case StandardItem::Undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
    case StandardItem::Redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
    case StandardItem::Cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
    case StandardItem::Copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
    case StandardItem::Paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
    case StandardItem::SelectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    // Separator and any other item without an editing command end here.
    default: return;
  }
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
}

// Owned by the activate connection and freed by free_standard; a null target means the window
// active when the item fires.
struct StandardAction {
  StandardItem item;
  GtkWindow* target;
};

void on_standard_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<StandardAction*>(data);
  run_standard(action->item, action->target);
}

void free_standard(gpointer data, GClosure*) { delete static_cast<StandardAction*>(data); }

// An unknown key name yields GDK_KEY_VoidSymbol, and both it and zero are rejected; Alt maps to
// GDK_MOD1_MASK.
bool keyval_of(const Accelerator& accel, guint* keyval, GdkModifierType* mods) {
  *keyval = gdk_keyval_from_name(accel.key.c_str());
  if (*keyval == GDK_KEY_VoidSymbol || *keyval == 0) return false;
  int m = 0;
  if (accel.control) m |= GDK_CONTROL_MASK;
  if (accel.shift) m |= GDK_SHIFT_MASK;
  if (accel.alt) m |= GDK_MOD1_MASK;
  if (accel.super) m |= GDK_SUPER_MASK;
  *mods = static_cast<GdkModifierType>(m);
  return true;
}

// What an accelerator closure carries: either an item of ours or a standard item.
struct AccelTarget {
  // A null item marks a standard item, for which standard and target are used instead.
  std::shared_ptr<MenuItemImpl> item;
  StandardItem standard = StandardItem::Separator;
  GtkWindow* target = nullptr;
};

// Returning TRUE tells GTK the key is handled; a disabled item returns FALSE so GTK treats the key
// as not handled.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* t = static_cast<AccelTarget*>(data);
  if (!t->item) {
    run_standard(t->standard, t->target);
    return TRUE;
  }
  {
    std::lock_guard lock(t->item->mutex);
    if (!t->item->enabled) return FALSE;
  }
  // Activating a widget flips a check item's mark just as a click does, then sends the event.
  if (!t->item->widgets.empty())
    gtk_menu_item_activate(GTK_MENU_ITEM(t->item->widgets.front()));
  else
    dispatch_item(*t->item);
  return TRUE;
}

void free_accel_target(gpointer data, GClosure*) { delete static_cast<AccelTarget*>(data); }

// Takes ownership of target: each early return deletes it, otherwise the closure frees it through
// free_accel_target. The label shows the key even when there is no group to connect it to.
void connect_accel(GtkAccelGroup* group, GtkWidget* widget, const Accelerator& accel, AccelTarget* target) {
  guint keyval = 0;
  GdkModifierType mods{};
  if (!keyval_of(accel, &keyval, &mods)) {
    delete target;
    return;
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
  if (label && GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, mods);
  if (!group) {
    delete target;
    return;
  }
  GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), target, free_accel_target);
  // GTK_ACCEL_VISIBLE marks this as the shown accelerator, unlike aliases, which connect with no
  // flags.
  gtk_accel_group_connect(group, keyval, mods, GTK_ACCEL_VISIBLE, closure);
}

void connect_alias(GtkAccelGroup* group, const Accelerator& accel, AccelTarget* target) {
  guint keyval = 0;
  GdkModifierType mods{};
  if (!group || !keyval_of(accel, &keyval, &mods)) {
    delete target;
    return;
  }
  GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), target, free_accel_target);
  gtk_accel_group_connect(group, keyval, mods, GtkAccelFlags{}, closure);
}

// State is copied under the lock and the widget built outside it; widgets itself is touched
// without the lock, on the UI thread only.
GtkWidget* build_item(const std::shared_ptr<MenuItemImpl>& item, GtkAccelGroup* group) {
  std::string label;
  bool enabled, checked;
  {
    std::lock_guard lock(item->mutex);
    label = item->label;
    enabled = item->enabled;
    checked = item->checked;
  }
  GtkWidget* widget = item->check ? gtk_check_menu_item_new_with_label(label.c_str())
                                  : gtk_menu_item_new_with_label(label.c_str());
  if (item->check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  gtk_widget_set_sensitive(widget, enabled);
  item->widgets.push_back(widget);
  // The activate handler gets a raw pointer, kept valid by the shared_ptr copy attached to the
  // destroy connection below.
  g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), item.get());
  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_item_destroy), new std::shared_ptr<MenuItemImpl>(item),
                        free_holder, GConnectFlags{});
  // Each closure gets its own AccelTarget and so its own reference to the item; aliases are read
  // only here, so ones added after building are not connected.
  if (item->accelerator) connect_accel(group, widget, *item->accelerator, new AccelTarget{item});
  for (const Accelerator& alias : item->aliases) connect_alias(group, alias, new AccelTarget{item});
  return widget;
}

GtkWidget* build_standard(StandardItem standard, GtkAccelGroup* group, GtkWindow* target) {
  if (standard == StandardItem::Separator) return gtk_separator_menu_item_new();
  StandardInfo info = standard_info(standard);
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(info.label);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_standard_activate), new StandardAction{standard, target},
                        free_standard, GConnectFlags{});
  // A fixed accelerator that fails to parse simply leaves the item without one.
  if (auto accel = parse_accelerator(info.accelerator))
    connect_accel(group, widget, accel.value(), new AccelTarget{nullptr, standard, target});
  return widget;
}

template <class F>
Result<MenuItem> make_item(const std::string& id, const std::string& label, bool enabled,
                           const std::optional<std::string>& accelerator, F&& configure) {
  // Errors include the id, as in "menu item save: " followed by the parser's message.
  if (id.empty()) return make_error("a menu item needs an id");
  auto impl = std::make_shared<MenuItemImpl>();
  impl->id = id;
  impl->label = label;
  impl->enabled = enabled;
  if (accelerator) {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return make_error("menu item " + id + ": " + parsed.error());
    impl->accelerator = parsed.value();
  }
  // configure runs only after every check passed, so a check item's flags are set on an item that
  // will be returned.
  configure(*impl);
  return MenuItem(impl);
}

Error no_item() { return make_error("the menu item does not exist"); }

}  // namespace

// Submenus recurse, each getting its own GtkMenu but sharing the group and target, so nested
// accelerators all land in the window's one group.
void detail::fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* group,
                             GtkWindow* target) {
  for (const auto& entry : entries) {
    GtkWidget* widget = nullptr;
    if (auto* item = std::get_if<MenuItem>(&entry)) {
      widget = build_item(item->impl(), group);
    } else if (auto* standard = std::get_if<StandardItem>(&entry)) {
      widget = build_standard(*standard, group, target);
    } else {
      const auto& sub = std::get<Submenu>(entry);
      widget = gtk_menu_item_new_with_mnemonic(sub.label.c_str());
      gtk_widget_set_sensitive(widget, sub.enabled);
      GtkWidget* menu = gtk_menu_new();
      if (group) gtk_menu_set_accel_group(GTK_MENU(menu), group);
      fill_menu_shell(GTK_MENU_SHELL(menu), sub.entries, group, target);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    }
    gtk_menu_shell_append(shell, widget);
  }
}

const std::string& MenuItem::id() const {
  // A static empty string lets an empty handle still return a reference.
  static const std::string none;
  return impl_ ? impl_->id : none;
}

std::string MenuItem::text() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mutex);
  return impl_->label;
}

Status MenuItem::set_text(const std::string& text) const {
  if (!impl_) return no_item();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->label = text;
  }
  // The label is stored before the widgets follow, so text() reports the new value at once.
  on_ui([&] {
    for (GtkWidget* w : impl_->widgets) gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str());
  });
  return Ok{};
}

bool MenuItem::is_enabled() const {
  if (!impl_) return false;
  std::lock_guard lock(impl_->mutex);
  return impl_->enabled;
}

Status MenuItem::set_enabled(bool enabled) const {
  if (!impl_) return no_item();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->enabled = enabled;
  }
  on_ui([&] {
    for (GtkWidget* w : impl_->widgets) gtk_widget_set_sensitive(w, enabled);
  });
  return Ok{};
}

// check is set once when the item is made, so it is read without the lock.
bool MenuItem::is_check() const { return impl_ && impl_->check; }

Result<bool> MenuItem::is_checked() const {
  if (!impl_) return no_item();
  if (!impl_->check) return make_error("menu item " + impl_->id + " has no check mark");
  std::lock_guard lock(impl_->mutex);
  return impl_->checked;
}

Status MenuItem::set_checked(bool checked) const {
  if (!impl_) return no_item();
  if (!impl_->check) return make_error("menu item " + impl_->id + " has no check mark");
  {
    std::lock_guard lock(impl_->mutex);
    impl_->checked = checked;
  }
  // Blocking on_item_activate makes a programmatic change send no menu event and leave the other
  // widgets to this loop.
  on_ui([&] {
    for (GtkWidget* w : impl_->widgets) {
      g_signal_handlers_block_by_func(w, reinterpret_cast<gpointer>(on_item_activate), impl_.get());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
      g_signal_handlers_unblock_by_func(w, reinterpret_cast<gpointer>(on_item_activate), impl_.get());
    }
  });
  return Ok{};
}

Result<MenuItem> make_menu_item(const std::string& id, const std::string& label, bool enabled,
                                const std::optional<std::string>& accelerator) {
  return make_item(id, label, enabled, accelerator, [](MenuItemImpl&) {});
}

Result<MenuItem> make_check_item(const std::string& id, const std::string& label, bool enabled, bool checked,
                                 const std::optional<std::string>& accelerator) {
  return make_item(id, label, enabled, accelerator, [checked](MenuItemImpl& impl) {
    impl.check = true;
    impl.checked = checked;
  });
}

Status add_accelerator_alias(const MenuItem& item, const std::string& accelerator) {
  if (!item.impl()) return no_item();
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return make_error("menu item " + item.id() + ": " + parsed.error());
  // The alias is only recorded here; it takes effect when build_item connects the item's keys.
  item.impl()->aliases.push_back(parsed.value());
  return Ok{};
}

Result<Submenu> make_submenu(const std::string& label, bool enabled, std::vector<MenuEntry> entries) {
  if (label.empty()) return make_error("a submenu needs a label");
  return Submenu{label, enabled, std::move(entries)};
}

// Always succeeds; entries are not checked.
Result<Menu> make_menu(std::vector<MenuEntry> entries) { return Menu{std::move(entries)}; }

Status set_application_menu(App& app, const Menu& menu) {
  return app.run_on_ui([&]() -> Status {
    // The check runs on the UI thread; windows that already carry a bar are skipped, so calling
    // this again reaches only windows without one.
    if (!app.internals().loop) return make_error("the application is not built");
    for (auto& handle : app.windows()) {
      auto& impl = *handle.impl();
      if (!impl.window || g_object_get_data(G_OBJECT(impl.window), kMenuBarKey)) continue;
      GtkAccelGroup* group = gtk_accel_group_new();
      gtk_window_add_accel_group(impl.window, group);
      // The window keeps its own reference, so dropping ours leaves the group owned by the window.
      g_object_unref(group);  // the window holds it
      GtkWidget* bar = gtk_menu_bar_new();
      detail::fill_menu_shell(GTK_MENU_SHELL(bar), menu.entries, group, impl.window);

      // The window's only child so far is the overlay of its web views; the menu bar goes
      // above it in a box, so that a visible bar never covers a view.
      // Moving the views drops the window's keyboard focus; it goes back where it was.
      GtkWidget* focus = gtk_window_get_focus(impl.window);
      // The focused widget is referenced so it survives being taken out of the window with the
      // overlay.
      if (focus) g_object_ref(focus);
      GtkWidget* overlay = GTK_WIDGET(impl.overlay);
      // Removing the overlay drops the window's reference; ours keeps it alive until the box holds
      // it, then is released.
      g_object_ref(overlay);
      gtk_container_remove(GTK_CONTAINER(impl.window), overlay);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
      g_object_unref(overlay);
      gtk_container_add(GTK_CONTAINER(impl.window), box);
      gtk_widget_show_all(bar);
      gtk_widget_show(box);
      if (focus) {
        gtk_widget_grab_focus(focus);
        g_object_unref(focus);
      }
      // The marker is set last, after the bar is in place.
      g_object_set_data(G_OBJECT(impl.window), kMenuBarKey, bar);
    }
    return Ok{};
  });
}

void set_menu_item_handler(const MenuItem& item, std::function<void()> handler) {
  if (!item.impl()) return;
  std::lock_guard lock(item.impl()->mutex);
  // Set under the lock because dispatch_item copies it from the UI thread.
  item.impl()->own_handler = std::move(handler);
}

void set_menu_event_handler(App&, MenuEventHandler handler) {
  std::lock_guard lock(registry().mutex);
  registry().handler = std::move(handler);
}

Status set_menu_bar_visible(const WindowHandle& window, bool visible) {
  auto impl = window.impl();
  if (!impl) return make_error("the window no longer exists");
  return impl->app->run_on_ui([&]() -> Status {
    // Checked again on the UI thread, since the window may be gone by the time the call runs
    // there.
    if (!impl->window) return make_error("the window no longer exists");
    auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(impl->window), kMenuBarKey));
    if (!bar) return make_error("the window has no menu");
    gtk_widget_set_visible(bar, visible);
    return Ok{};
  });
}

Result<bool> is_menu_bar_visible(const WindowHandle& window) {
  auto impl = window.impl();
  if (!impl) return make_error("the window no longer exists");
  return impl->app->run_on_ui([&]() -> Result<bool> {
    if (!impl->window) return make_error("the window no longer exists");
    auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(impl->window), kMenuBarKey));
    if (!bar) return make_error("the window has no menu");
    // Compares with FALSE to turn the gboolean into a bool.
    return gtk_widget_get_visible(bar) != FALSE;
  });
}

}  // namespace vantor_desktop::platform
