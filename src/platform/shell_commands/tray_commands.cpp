// Tray icons that pages make, through the shell's tray service. A page names its icons by ids
// of its own; on the bus each icon is "page-{web view}-{id}" beside the application's name,
// so that no page icon can pass for the application's own. Icons go away with their page.
#include "platform/window/window_internal.h"
#include "platform/shell_commands/command.h"
#include "platform/desktop/tray.h"

namespace vantor_desktop::platform::shell {

using nlohmann::json;

namespace {

// A page-owned tray icon kept in the shared resource table. close() runs when the page closes the
// icon, loads another document or loses its view. The menu node is kept so that menu_changed can
// rebuild the shown menu later.
struct Tray : Resource {
  std::string id;  // the page's own id
  TrayIcon icon;
  std::shared_ptr<MenuNode> menu;
  std::string_view kind() const override { return "tray icon"; }
  void close() override { remove_tray_icon(icon); }
};

// Ids go into bus names and file names: letters, digits, "-" and "_" only.
bool valid_tray_id(std::string_view id) {
  // Only ASCII letters, digits, '-' and '_' pass, because each character is compared against those
  // ranges. Any byte of a multibyte character fails the test.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Walks the whole resource table and keeps only Tray objects whose owner is the calling web view.
// Icons of other pages are never passed to fn.
template <class F>
void each_own_tray(const Call& call, F fn) {
  for (const auto& [rid, resource] : all_resources())
    if (auto* t = dynamic_cast<Tray*>(resource.get()); t && t->owner == call.webview().get()) fn(*t);
}

// Resolves the "tray" argument to a Tray the caller owns. An unknown id, an id of another kind and
// an id owned by another view all fail.
Result<std::shared_ptr<Tray>> tray_arg(const Call& call) {
  auto rid = call.rid("tray");
  if (!rid) return make_error(rid.error());
  return own<Tray>(call, rid.value(), "tray icon");
}

Result<std::shared_ptr<Image>> image_arg(const Call& call, const char* key) {
  auto rid = call.rid(key);
  if (!rid) return make_error(rid.error());
  return own<Image>(call, rid.value(), "image");
}

// A root menu of the page, or none for null.
Result<std::shared_ptr<MenuNode>> menu_arg(const Call& call) {
  // An absent or null "menu" yields an empty pointer. A node that exists but is not of type Menu,
  // such as an item, is reported as no such menu, exactly like an unknown id.
  auto rid = call.optional_rid("menu");
  if (!rid) return make_error(rid.error());
  if (!rid.value()) return std::shared_ptr<MenuNode>();
  auto node = own<MenuNode>(call, *rid.value(), "menu");
  if (node && node.value()->type != MenuNode::Type::Menu) return no_such("menu", *rid.value());
  return node;
}

// An empty node becomes nullopt, which set_menu is given to clear the icon's menu.
std::optional<Menu> shown_menu(const std::shared_ptr<MenuNode>& node) {
  if (!node) return std::nullopt;
  return build_menu(*node);
}

// Validation runs in a fixed order: id, uniqueness, tooltip, icon, then menu. Nothing is added to
// the table unless builder.build succeeds. The bus id joins the view label and the page id, so a
// view labelled "w1" making "main" gets "page-w1-main".
Reply make_tray(Call& call) {
  auto id = call.text("id");
  if (!id) return make_error(id.error());
  if (!valid_tray_id(id.value()))
    return invalid_arg(call.invoke, "id", "1 to 64 letters, digits, '-' or '_'");
  bool taken = false;
  // Uniqueness is checked only among the caller's own icons. Two pages may use the same id because
  // their bus ids differ by view label.
  each_own_tray(call, [&](const Tray& t) { taken = taken || t.id == id.value(); });
  if (taken) return make_error("a tray icon with the id " + id.value() + " already exists");
  auto tooltip = call.optional_text("tooltip");
  if (!tooltip) return make_error(tooltip.error());
  std::shared_ptr<Image> image;
  // An absent or null "icon" uses the application's configured default icon.
  if (call.find("icon") && !call.find("icon")->is_null()) {
    auto i = image_arg(call, "icon");
    if (!i) return make_error(i.error());
    image = i.value();
  }
  auto menu = menu_arg(call);
  if (!menu) return make_error(menu.error());

  TrayIconBuilder builder;
  builder.with_id("page-" + call.webview()->label + "-" + id.value())
      .with_tooltip(tooltip.value().value_or(""))
      .with_image(image ? image->pixels() : call.app.config().default_icon);
  if (menu.value()) builder.with_menu(build_menu(*menu.value()));
  auto icon = builder.build(call.app);
  if (!icon) return make_error(icon.error());
  auto tray = std::make_shared<Tray>();
  tray->id = id.value();
  tray->icon = icon.value();
  tray->menu = menu.value();
  // The page receives the new resource id, which it passes back as "tray" in the other commands.
  return add_resource(call, tray);
}

// Replies with the resource id of the caller's icon with that page id, or null when there is none.
Reply get_by_id(Call& call) {
  auto id = call.text("id");
  if (!id) return make_error(id.error());
  json found;
  each_own_tray(call, [&](const Tray& t) {
    if (t.id == id.value()) found = t.rid;
  });
  return found;
}

Reply list(Call& call) {
  json out = json::array();
  each_own_tray(call, [&](const Tray& t) { out.push_back({{"tray", t.rid}, {"id", t.id}}); });
  return out;
}

Reply remove(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  // close_own's result is not checked, because tray_arg has already proved that the caller owns
  // this id.
  close_own(call, tray.value()->rid);
  return json();
}

Reply set_icon(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  auto image = image_arg(call, "image");
  if (!image) return make_error(image.error());
  return null_or_error(tray.value()->icon.set_image(image.value()->pixels()));
}

Reply set_menu(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  // Presence is checked here because menu_arg treats an absent key as null. As a result, a missing
  // "menu" is an error, while an explicit null clears the menu.
  if (!call.find("menu")) return missing_arg(call.invoke, "menu");
  auto menu = menu_arg(call);
  if (!menu) return make_error(menu.error());
  // The node is stored before the icon is updated, so a later menu_changed rebuilds from it even
  // if this set_menu call fails.
  tray.value()->menu = menu.value();
  return null_or_error(tray.value()->icon.set_menu(shown_menu(menu.value())));
}

Reply set_tooltip(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  auto text = call.text("tooltip");
  if (!text) return make_error(text.error());
  return null_or_error(tray.value()->icon.set_tooltip(text.value()));
}

Reply tooltip(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  return tray.value()->icon.tooltip();
}

Reply set_label(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  auto text = call.text("label");
  if (!text) return make_error(text.error());
  return null_or_error(tray.value()->icon.set_label(text.value()));
}

Reply label(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  return tray.value()->icon.label();
}

Reply set_visible(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  auto visible = call.flag("visible");
  if (!visible) return make_error(visible.error());
  return null_or_error(tray.value()->icon.set_visible(visible.value()));
}

Reply is_visible(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return make_error(tray.error());
  return tray.value()->icon.is_visible();
}

const Command kCommands[] = {
    {"tray.new", make_tray},
    {"tray.get_by_id", get_by_id},
    {"tray.list", list},
    {"tray.remove", remove},
    {"tray.set_icon", set_icon},
    {"tray.set_menu", set_menu},
    {"tray.set_tooltip", set_tooltip},
    {"tray.tooltip", tooltip},
    {"tray.set_label", set_label},
    {"tray.label", label},
    {"tray.set_visible", set_visible},
    {"tray.is_visible", is_visible},
};

}  // namespace

// Rebuilds the shown menu of every tray icon, across all pages, whose stored menu contains node.
// Failures of set_menu are discarded here.
void menu_changed(const MenuNode& node) {
  for (const auto& [rid, resource] : all_resources()) {
    auto* tray = dynamic_cast<Tray*>(resource.get());
    if (tray && tray->menu && menu_contains(*tray->menu, &node)) (void)tray->icon.set_menu(build_menu(*tray->menu));
  }
}

std::span<const Command> tray_commands() { return kCommands; }

}  // namespace vantor_desktop::platform::shell
