// The objects that pages own, by id, and the hooks that close them when their web view loads
// another document or goes away.
#include "platform/window/window_internal.h"
#include "platform/shell_commands/command.h"

namespace vantor_desktop::platform::shell {

namespace {

struct ViewInfo {
  uint64_t document = 0;
};

// UI thread only, like every command.
struct Table {
  std::map<ResourceId, std::shared_ptr<Resource>> resources;
  std::map<ViewKey, ViewInfo> views;
  ResourceId next_id = 1;
  uint64_t next_document = 1;
};

Table& table() {
  static Table* t = new Table;  // lives for the whole run, like the application
  return *t;
}

// Closes every object of the view. Objects are taken out of the table first, so that what
// their closing does cannot meet them half-closed.
void close_all(ViewKey view) {
  std::vector<std::shared_ptr<Resource>> closing;
  auto& all = table().resources;
  for (auto it = all.begin(); it != all.end();) {
    if (it->second->owner == view) {
      closing.push_back(std::move(it->second));
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& r : closing) r->close();
}

void new_document(ViewKey view) {
  auto it = table().views.find(view);
  if (it == table().views.end()) return;
  it->second.document = table().next_document++;
  close_all(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) new_document(static_cast<ViewKey>(data));
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  new_document(static_cast<ViewKey>(data));
}

void on_view_destroyed(GtkWidget*, gpointer data) {
  auto view = static_cast<ViewKey>(data);
  close_all(view);
  table().views.erase(view);
}

// Connects the view's document and destruction signals on its first call of a command.
ViewInfo& hooked(const Call& call) {
  ViewKey key = call.webview().get();
  auto [it, added] = table().views.try_emplace(key);
  if (added) {
    it->second.document = table().next_document++;
    if (WebKitWebView* view = call.webview()->view) {
      gpointer data = const_cast<detail::WebViewImpl*>(key);
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
      g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), data);
      g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), data);
    }
  }
  return it->second;
}

}  // namespace

ResourceId add_resource(const Call& call, std::shared_ptr<Resource> resource) {
  ViewInfo& info = hooked(call);
  ResourceId rid = table().next_id++;
  resource->rid = rid;
  resource->owner = call.webview().get();
  resource->view = call.webview();
  resource->document = info.document;
  table().resources.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> find_own(const Call& call, ResourceId rid) {
  auto it = table().resources.find(rid);
  if (it == table().resources.end() || it->second->owner != call.webview().get()) return nullptr;
  return it->second;
}

bool close_own(const Call& call, ResourceId rid) {
  auto found = find_own(call, rid);
  if (!found) return false;
  table().resources.erase(rid);
  found->close();
  return true;
}

const std::map<ResourceId, std::shared_ptr<Resource>>& all_resources() { return table().resources; }

uint64_t current_document(ViewKey view) {
  auto it = table().views.find(view);
  return it == table().views.end() ? 0 : it->second.document;
}

}  // namespace vantor_desktop::platform::shell
