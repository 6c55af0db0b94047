// Menus that pages build: menus, items, check items, separators and submenus; their
// structure and state read back and changed; shown as a pop-up in the calling web view or in
// a tray icon. A chosen item sends the shell's event "shell:menu" with { id, item } to its
// page's listeners; page items never reach the application's own menu handler.
#include <climits>
#include <string>
#include <utility>

#include "platform/window/window_internal.h"
#include "platform/window/menu_gtk.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;
using Type = MenuNode::Type;

Menu build_menu(const MenuNode& root) {
  std::function<std::vector<MenuEntry>(const MenuNode&)> entries = [&](const MenuNode& node) {
    std::vector<MenuEntry> out;
    for (const auto& child : node.children) {
      switch (child->type) {
        case Type::Item:
        case Type::Check: out.emplace_back(child->item); break;
        case Type::Separator: out.emplace_back(StandardItem::Separator); break;
        case Type::Submenu: out.emplace_back(Submenu{child->text, child->enabled, entries(*child)}); break;
        case Type::Menu: break;  // never a child
      }
    }
    return out;
  };
  return Menu{entries(root)};
}

bool menu_contains(const MenuNode& root, const MenuNode* node) {
  if (&root == node) return true;
  for (const auto& child : root.children)
    if (menu_contains(*child, node)) return true;
  return false;
}

namespace {

const char* type_name(Type t) {
  switch (t) {
    case Type::Menu: return "menu";
    case Type::Item: return "item";
    case Type::Check: return "check";
    case Type::Separator: return "separator";
    case Type::Submenu: return "submenu";
  }
  return "";
}

// --- arguments ---

Result<std::shared_ptr<MenuNode>> node_arg(const Call& call, const char* key, const char* what,
                                           bool (*fits)(const MenuNode&)) {
  auto rid = call.rid(key);
  if (!rid) return make_error(rid.error());
  auto node = own<MenuNode>(call, rid.value(), what);
  if (!node) return node;
  if (!fits(*node.value())) return no_such(what, rid.value());
  return node;
}

// A menu or submenu, which holds entries.
Result<std::shared_ptr<MenuNode>> container_arg(const Call& call) {
  return node_arg(call, "menu", "menu", [](const MenuNode& n) { return n.is_container(); });
}
// Anything a menu can hold: an item, check item, separator or submenu.
Result<std::shared_ptr<MenuNode>> entry_arg(const Call& call) {
  return node_arg(call, "item", "menu item", [](const MenuNode& n) { return n.type != Type::Menu; });
}
// What has a text and an enabled state: an item, check item or submenu.
Result<std::shared_ptr<MenuNode>> labelled_arg(const Call& call) {
  return node_arg(call, "item", "menu item with a text",
                  [](const MenuNode& n) { return n.type != Type::Menu && n.type != Type::Separator; });
}
Result<std::shared_ptr<MenuNode>> check_arg(const Call& call) {
  return node_arg(call, "item", "check item", [](const MenuNode& n) { return n.type == Type::Check; });
}

// --- making ---

Reply new_menu(Call& call) { return add_resource(call, std::make_shared<MenuNode>()); }

// The item's events go to its page's listeners while the page shows the document that made
// the item.
void route_events(const Call& call, MenuNode& node) {
  ViewKey owner = node.owner;
  uint64_t document = node.document;
  ResourceId rid = node.rid;
  std::string id = node.item.id();
  set_menu_item_handler(node.item, [owner, document, rid, id] {
    deliver_event(owner, document, "shell:menu", {{"id", id}, {"item", rid}});
  });
  (void)call;
}

Result<MenuItem> make_item(Type type, const std::string& id, const std::string& text, bool enabled, bool checked,
                           const std::optional<std::string>& accelerator) {
  return type == Type::Check ? make_check_item(id, text, enabled, checked, accelerator)
                             : make_menu_item(id, text, enabled, accelerator);
}

Reply new_item_of(Call& call, Type type) {
  auto id = call.text("id");
  if (!id) return make_error(id.error());
  if (id.value().empty()) return invalid_arg(call.invoke, "id", "a non-empty string");
  auto text = call.text("text");
  if (!text) return make_error(text.error());
  auto enabled = call.optional_flag("enabled");
  if (!enabled) return make_error(enabled.error());
  bool checked = false;
  if (type == Type::Check) {
    auto c = call.optional_flag("checked");
    if (!c) return make_error(c.error());
    checked = c.value().value_or(false);
  }
  auto accelerator = call.optional_text("accelerator");
  if (!accelerator) return make_error(accelerator.error());
  auto item = make_item(type, id.value(), text.value(), enabled.value().value_or(true), checked, accelerator.value());
  if (!item) return make_error(item.error());
  auto node = std::make_shared<MenuNode>();
  node->type = type;
  node->item = item.value();
  node->accelerator = accelerator.value();
  ResourceId rid = add_resource(call, node);
  route_events(call, *node);
  return rid;
}

Reply new_item(Call& call) { return new_item_of(call, Type::Item); }
Reply new_check_item(Call& call) { return new_item_of(call, Type::Check); }

Reply new_separator(Call& call) {
  auto node = std::make_shared<MenuNode>();
  node->type = Type::Separator;
  return add_resource(call, node);
}

Reply new_submenu(Call& call) {
  auto text = call.text("text");
  if (!text) return make_error(text.error());
  if (text.value().empty()) return invalid_arg(call.invoke, "text", "a non-empty string");
  auto enabled = call.optional_flag("enabled");
  if (!enabled) return make_error(enabled.error());
  auto node = std::make_shared<MenuNode>();
  node->type = Type::Submenu;
  node->text = text.value();
  node->enabled = enabled.value().value_or(true);
  return add_resource(call, node);
}

// --- structure ---

int height(const MenuNode& node) {
  int h = 0;
  for (const auto& child : node.children) h = std::max(h, height(*child));
  return node.is_container() ? h + 1 : 0;
}

// Puts the entry into the menu at the position (0 to the number of entries). An entry lies in
// one menu at a time, a submenu never inside itself, and a tree never deeper than
// kMaxMenuDepth, so that every walk over a tree ends soon.
Reply insert_at(Call& call, std::optional<size_t> at, bool positioned) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  auto entry = entry_arg(call);
  if (!entry) return make_error(entry.error());
  const std::string entry_name = "menu item " + std::to_string(entry.value()->rid);
  int depth = 0;
  for (auto p = menu.value(); p; p = p->parent.lock()) {
    if (p == entry.value())
      return make_error(entry_name + " cannot go into menu " + std::to_string(menu.value()->rid) +
                        ", which lies inside it");
    ++depth;
  }
  if (entry.value()->parent.lock()) return make_error(entry_name + " is already in a menu; remove it first");
  if (depth + height(*entry.value()) > kMaxMenuDepth)
    return make_error("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
  auto& children = menu.value()->children;
  size_t position = at.value_or(children.size());
  if (positioned) {
    auto p = call.integer("position", 0, static_cast<int64_t>(children.size()));
    if (!p) return make_error(p.error());
    position = static_cast<size_t>(p.value());
  }
  children.insert(children.begin() + static_cast<ptrdiff_t>(position), entry.value());
  entry.value()->parent = menu.value();
  menu_changed(*menu.value());
  return json();
}

Reply append(Call& call) { return insert_at(call, std::nullopt, false); }
Reply prepend(Call& call) { return insert_at(call, 0, false); }
Reply insert(Call& call) { return insert_at(call, std::nullopt, true); }

Reply remove(Call& call) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  auto entry = entry_arg(call);
  if (!entry) return make_error(entry.error());
  auto& children = menu.value()->children;
  auto it = std::find(children.begin(), children.end(), entry.value());
  if (it == children.end())
    return make_error("menu " + std::to_string(menu.value()->rid) + " does not hold menu item " +
                      std::to_string(entry.value()->rid));
  children.erase(it);
  entry.value()->parent.reset();
  menu_changed(*menu.value());
  return json();
}

// Removes the entry at the position and replies with its id, or null when the page has freed
// that entry's handle.
Reply remove_at(Call& call) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  auto& children = menu.value()->children;
  if (children.empty()) return make_error("menu " + std::to_string(menu.value()->rid) + " is empty");
  auto p = call.integer("position", 0, static_cast<int64_t>(children.size()) - 1);
  if (!p) return make_error(p.error());
  auto removed = children[static_cast<size_t>(p.value())];
  children.erase(children.begin() + p.value());
  removed->parent.reset();
  menu_changed(*menu.value());
  return find_own(call, removed->rid) ? json(removed->rid) : json();
}

Reply clear(Call& call) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  for (auto& child : menu.value()->children) child->parent.reset();
  menu.value()->children.clear();
  menu_changed(*menu.value());
  return json();
}

json entry_json(const MenuNode& node) {
  json e = {{"rid", node.rid}, {"kind", type_name(node.type)}};
  switch (node.type) {
    case Type::Item:
    case Type::Check:
      e["id"] = node.item.id();
      e["text"] = node.item.text();
      e["enabled"] = node.item.is_enabled();
      e["accelerator"] = node.accelerator ? json(*node.accelerator) : json();
      if (node.type == Type::Check) {
        auto checked = node.item.is_checked();
        e["checked"] = checked.ok() && checked.value();
      }
      break;
    case Type::Submenu:
      e["text"] = node.text;
      e["enabled"] = node.enabled;
      e["items"] = node.children.size();
      break;
    default: break;
  }
  return e;
}

Reply items(Call& call) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  json list = json::array();
  for (const auto& child : menu.value()->children) list.push_back(entry_json(*child));
  return list;
}

// The first item with this id, searched depth first through the submenus; null when none.
Reply get(Call& call) {
  auto menu = container_arg(call);
  if (!menu) return make_error(menu.error());
  auto id = call.text("id");
  if (!id) return make_error(id.error());
  std::function<const MenuNode*(const MenuNode&)> search = [&](const MenuNode& n) -> const MenuNode* {
    for (const auto& child : n.children) {
      if ((child->type == Type::Item || child->type == Type::Check) && child->item.id() == id.value())
        return child.get();
      if (child->type == Type::Submenu)
        if (const MenuNode* found = search(*child)) return found;
    }
    return nullptr;
  };
  const MenuNode* found = search(*menu.value());
  return found ? entry_json(*found) : json();
}

// --- state ---

Reply text(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return make_error(node.error());
  return node.value()->type == Type::Submenu ? node.value()->text : node.value()->item.text();
}

Reply set_text(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return make_error(node.error());
  auto text = call.text("text");
  if (!text) return make_error(text.error());
  auto& n = *node.value();
  if (n.type != Type::Submenu) return null_or_error(n.item.set_text(text.value()));
  if (text.value().empty()) return invalid_arg(call.invoke, "text", "a non-empty string");
  n.text = text.value();
  menu_changed(n);
  return json();
}

Reply is_enabled(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return make_error(node.error());
  return node.value()->type == Type::Submenu ? node.value()->enabled : node.value()->item.is_enabled();
}

Reply set_enabled(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return make_error(node.error());
  auto enabled = call.flag("enabled");
  if (!enabled) return make_error(enabled.error());
  auto& n = *node.value();
  if (n.type != Type::Submenu) return null_or_error(n.item.set_enabled(enabled.value()));
  n.enabled = enabled.value();
  menu_changed(n);
  return json();
}

Reply is_checked(Call& call) {
  auto node = check_arg(call);
  if (!node) return make_error(node.error());
  auto checked = node.value()->item.is_checked();
  if (!checked) return make_error(checked.error());
  return checked.value();
}

Reply set_checked(Call& call) {
  auto node = check_arg(call);
  if (!node) return make_error(node.error());
  auto checked = call.flag("checked");
  if (!checked) return make_error(checked.error());
  return null_or_error(node.value()->item.set_checked(checked.value()));
}

// Gives the item a new accelerator, or none for null. The accelerator is shown beside the
// item; page menus are pop-ups and tray menus, where no key reaches them.
Reply set_accelerator(Call& call) {
  auto node = node_arg(call, "item", "item with an accelerator",
                       [](const MenuNode& n) { return n.type == Type::Item || n.type == Type::Check; });
  if (!node) return make_error(node.error());
  if (!call.find("accelerator")) return missing_arg(call.invoke, "accelerator");
  auto accelerator = call.optional_text("accelerator");
  if (!accelerator) return make_error(accelerator.error());
  auto& n = *node.value();
  // A new shell item with the same id and state; menus built from now on show it.
  auto checked = n.item.is_checked();
  auto item = make_item(n.type, n.item.id(), n.item.text(), n.item.is_enabled(), checked.ok() && checked.value(),
                        accelerator.value());
  if (!item) return make_error(item.error());
  n.item = item.value();
  n.accelerator = accelerator.value();
  route_events(call, n);
  menu_changed(n);
  return json();
}

// --- showing ---

// Pops the menu up in the calling web view: at x, y (logical pixels within the view) when
// given, else at the pointer. It closes itself when the person chooses or leaves it.
Reply popup(Call& call) {
  auto menu = node_arg(call, "menu", "menu", [](const MenuNode& n) { return n.type == Type::Menu; });
  if (!menu) return make_error(menu.error());
  auto x = call.optional_number("x");
  if (!x) return make_error(x.error());
  auto y = call.optional_number("y");
  if (!y) return make_error(y.error());
  if (x.value().has_value() != y.value().has_value()) return make_error("give both x and y, or neither");
  // The offsets are whole pixels; a number beyond them has no position, and no conversion.
  for (const auto& [key, value] : {std::pair{"x", x.value()}, std::pair{"y", y.value()}}) {
    if (value && !(*value >= static_cast<double>(INT_MIN) && *value <= static_cast<double>(INT_MAX)))
      return invalid_arg(call.invoke, key, "a number from " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX));
  }
  GtkWidget* view = GTK_WIDGET(call.webview()->view);
  if (!view || !gtk_widget_get_realized(view)) return make_error("the calling web view is not on screen");
  auto window = call.window();
  GtkWindow* target = window && window.value().impl()->window ? window.value().impl()->window : nullptr;

  GtkWidget* shell = gtk_menu_new();
  detail::fill_menu_shell(GTK_MENU_SHELL(shell), build_menu(*menu.value()).entries, nullptr, target);
  gtk_widget_show_all(shell);
  gtk_menu_attach_to_widget(GTK_MENU(shell), view, nullptr);
  // Destroyed once the choice has been delivered: the item's activation follows the menu's
  // deactivation within the same dispatch.
  // The reference keeps the widget valid for the idle call even when the web view, and the
  // menu attached to it, went away in between.
  g_signal_connect(shell, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer w) {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, g_object_ref(m), g_object_unref);
                   }), nullptr);
  if (x.value()) {
    g_object_set(shell, "rect-anchor-dx", static_cast<int>(*x.value()), "rect-anchor-dy",
                 static_cast<int>(*y.value()), nullptr);
    gtk_menu_popup_at_widget(GTK_MENU(shell), view, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shell), nullptr);
  }
  return json();
}

Reply free_node(Call& call) {
  auto rid = call.rid("rid");
  if (!rid) return make_error(rid.error());
  auto node = own<MenuNode>(call, rid.value(), "menu or menu item");
  if (!node) return make_error(node.error());
  close_own(call, rid.value());
  return json();
}

const Command kCommands[] = {
    {"menu.new", new_menu},
    {"menu.new_item", new_item},
    {"menu.new_check_item", new_check_item},
    {"menu.new_separator", new_separator},
    {"menu.new_submenu", new_submenu},
    {"menu.append", append},
    {"menu.prepend", prepend},
    {"menu.insert", insert},
    {"menu.remove", remove},
    {"menu.remove_at", remove_at},
    {"menu.clear", clear},
    {"menu.items", items},
    {"menu.get", get},
    {"menu.text", text},
    {"menu.set_text", set_text},
    {"menu.is_enabled", is_enabled},
    {"menu.set_enabled", set_enabled},
    {"menu.is_checked", is_checked},
    {"menu.set_checked", set_checked},
    {"menu.set_accelerator", set_accelerator},
    {"menu.popup", popup},
    {"menu.free", free_node},
};

}  // namespace

std::span<const Command> menu_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
