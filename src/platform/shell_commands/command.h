// What every family of the shell's page commands shares: the call with its argument
// decoding, the command table entry, and the objects that pages own.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/app.h"
#include "platform/web/ipc.h"
#include "platform/window/menu.h"

namespace vantor_desktop::platform::shell {

// A command's answer: a JSON value, or an error. Anything that converts to JSON converts to it.
struct Reply : Result<nlohmann::json> {
  Reply(Error error) : Result(std::move(error)) {}
  template <class T, std::enable_if_t<std::is_constructible_v<nlohmann::json, T&&>, int> = 0>
  Reply(T&& value) : Result(nlohmann::json(std::forward<T>(value))) {}
};
using ResourceId = uint32_t;

// One call of a built-in command. Every getter fails with the shell's own argument error when
// the key is missing (for the required ones) or holds a value of another JSON type; optional
// arguments may also be left out or be null.
class Call {
 public:
  Call(App& app, Invoke& invoke) : app(app), invoke(invoke) {}

  App& app;
  Invoke& invoke;

  // The calling web view; its window may be gone.
  const std::shared_ptr<detail::WebViewImpl>& webview() const { return invoke.webview.impl(); }
  Result<WindowHandle> window() const;

  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<bool> flag(const char* key) const;
  Result<std::optional<bool>> optional_flag(const char* key) const;
  Result<double> number(const char* key) const;  // finite
  Result<std::optional<double>> optional_number(const char* key) const;
  Result<int64_t> integer(const char* key, int64_t min, int64_t max) const;
  Result<ResourceId> rid(const char* key) const;
  Result<std::optional<ResourceId>> optional_rid(const char* key) const;
  // Any JSON value; null when left out.
  nlohmann::json value(const char* key) const;
  // The raw argument, or null when it is left out.
  const nlohmann::json* find(const char* key) const;
};

struct Command {
  const char* name;
  Reply (*run)(Call&);
};

// The command tables of the families, each in its own source file.
std::span<const Command> app_commands();
std::span<const Command> event_commands();
std::span<const Command> image_commands();
std::span<const Command> menu_commands();
std::span<const Command> path_commands();
std::span<const Command> resource_commands();
std::span<const Command> tray_commands();
std::span<const Command> webview_commands();
std::span<const Command> window_commands();

// --- objects owned by pages ---

using ViewKey = const detail::WebViewImpl*;

// An object that a page made. It belongs to the web view and the document that made it: it
// is closed when the page frees it, when the web view loads another document, and when the
// web view goes away. Only its owner can name it.
struct Resource {
  virtual ~Resource() = default;
  // The word used in error replies: "image", "menu", "tray icon"...
  virtual std::string_view kind() const = 0;
  // Takes the object out of the desktop (a tray icon off the bus); runs once, on the UI thread.
  virtual void close() {}

  ResourceId rid = 0;
  ViewKey owner = nullptr;
  std::weak_ptr<detail::WebViewImpl> view;
  uint64_t document = 0;  // the owner's document when the object was made
};

// Adds the object as the calling page's own and returns its id.
ResourceId add_resource(const Call& call, std::shared_ptr<Resource> resource);

// The calling page's own object of type T with this id; "no {what} with id N" otherwise, the
// same text whether the id is unknown, of another kind or another page's.
template <class T>
Result<std::shared_ptr<T>> own(const Call& call, ResourceId rid, const char* what);
std::shared_ptr<Resource> find_own(const Call& call, ResourceId rid);
// Closes the calling page's own object; false when it has none with that id.
bool close_own(const Call& call, ResourceId rid);

// Every live object, for walks over all pages' objects (events to listeners, menus in trays).
const std::map<ResourceId, std::shared_ptr<Resource>>& all_resources();

// The document the web view shows now; changes with each document it loads.
uint64_t current_document(ViewKey view);

Error no_such(const char* what, ResourceId rid);

template <class T>
Result<std::shared_ptr<T>> own(const Call& call, ResourceId rid, const char* what) {
  auto found = std::dynamic_pointer_cast<T>(find_own(call, rid));
  if (!found) return no_such(what, rid);
  return found;
}

// A menu that a page builds: a menu (the root, which only trays and pop-ups show), its items,
// check items, separators and submenus. Items keep their text, enabled and checked state in
// the shell's menu item, which carries every change to the widgets that show it.
struct MenuNode : Resource {
  enum class Type { Menu, Item, Check, Separator, Submenu };
  Type type = Type::Menu;
  MenuItem item;                            // Item and Check
  std::optional<std::string> accelerator;   // Item and Check
  std::string text;                         // Submenu
  bool enabled = true;                      // Submenu
  std::vector<std::shared_ptr<MenuNode>> children;  // Menu and Submenu
  std::weak_ptr<MenuNode> parent;                   // the one container that holds it, if any
  std::string_view kind() const override { return type == Type::Menu ? "menu" : "menu item"; }
  bool is_container() const { return type == Type::Menu || type == Type::Submenu; }
};

// Menus nest at most this deep, the root menu counting as one level.
constexpr int kMaxMenuDepth = 16;

// The shell's menu of a page's menu tree, for a tray or a pop-up.
Menu build_menu(const MenuNode& root);
// Whether the node is the root or lies anywhere below it.
bool menu_contains(const MenuNode& root, const MenuNode* node);
// Shows a changed menu tree again wherever a tray shows it (tray_commands.cpp).
void menu_changed(const MenuNode& node);

// Decoded 8-bit RGBA pixels, rows from the top.
struct Image : Resource {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  std::string_view kind() const override { return "image"; }
  RgbaImage pixels() const { return {width, height, rgba}; }
};

// Images are at most this many pixels on a side, so that a small compressed file cannot make
// the client allocate gigabytes.
constexpr int kMaxImageSide = 4096;

// A page's listener of one event.
struct Listener : Resource {
  std::string event;
  std::string_view kind() const override { return "listener"; }
};

// Event names: 1 to 100 letters, digits and "-", "_", ":", "/". Names that begin with
// "shell:" are the shell's own events, which pages may listen to but not emit.
bool valid_event_name(std::string_view name);
bool is_shell_event(std::string_view name);

// The script that hands one event to the page's receiver `window.__vtEvent`, when the page
// defines one: it gets { event, listener, payload }.
std::string event_script(const std::string& event, ResourceId listener, const nlohmann::json& payload);

// Sends an event to the listeners of one web view, provided that the view still shows the
// document that `document` names.
void deliver_event(ViewKey view, uint64_t document, const std::string& event, const nlohmann::json& payload);

// Joins path parts as the file system does: a part that is absolute starts the path anew,
// empty parts are skipped. Fails on an empty list or a part that holds a NUL character.
Result<std::string> join_paths(const std::vector<std::string>& parts);
// The path with "." and ".." parts and repeated separators resolved lexically.
Result<std::string> normalize_path(const std::string& path);

// Results of status operations as replies: null, or the operation's error.
Reply null_or_error(const Status& status);

}  // namespace vantor_desktop::platform::shell
