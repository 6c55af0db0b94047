// Content rules: loaded from the store in the cache folder, compiled into it when missing,
// and added to the user-content manager of every web view that has a frame handler.
#include "platform/web/content_rules.h"

#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "platform/core/gtk_internal.h"
#include "platform/core/paths.h"
#include "platform/window/window_internal.h"

namespace vantor_desktop::platform {

// Shared by every callback. waiting counts the lists whose load or compile has not ended;
// identifiers holds this run's names, which all_in_place keeps in the store; filters are the lists
// in place, handed to views made later; views are weak, so a closed view is not kept alive; held
// collects functions deferred until waiting reaches 0.
struct detail::ContentRules {
  WebKitUserContentFilterStore* store = nullptr;
  size_t waiting = 0;
  std::set<std::string> identifiers;
  std::vector<WebKitUserContentFilter*> filters;
  std::vector<std::weak_ptr<WebViewImpl>> views;
  std::vector<std::function<void()>> held;
};

namespace {

using detail::ContentRules;

// The heap-allocated user data for one list's load; whichever callback finishes with the list
// takes ownership and frees it.
struct Loading {
  std::shared_ptr<ContentRules> rules;
  ContentRuleList list;
};

void all_in_place(const std::shared_ptr<ContentRules>& rules) {
  // The store keeps only the lists of this run: a list named for a runtime port of an
  // earlier run would otherwise stay in the cache folder for good.
  webkit_user_content_filter_store_fetch_identifiers(
      rules->store, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The heap copy of the shared_ptr keeps the rules alive until the fetch ends; the
        // unique_ptr frees that copy.
        std::unique_ptr<std::shared_ptr<ContentRules>> rules(static_cast<std::shared_ptr<ContentRules>*>(data));
        gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result);
        for (gchar** id = ids; id && *id; ++id)
          if (!(*rules)->identifiers.count(*id))
            webkit_user_content_filter_store_remove((*rules)->store, *id, nullptr, nullptr, nullptr);
        g_strfreev(ids);
      },
      new std::shared_ptr<ContentRules>(rules));
}

// Called exactly once per list, whether it succeeded or failed. std::exchange empties held before
// the calls, so a held function never runs twice, and the store is pruned only once all lists have
// ended.
void one_done(const std::shared_ptr<ContentRules>& rules) {
  if (--rules->waiting > 0) return;
  for (auto& fn : std::exchange(rules->held, {})) fn();
  all_in_place(rules);
}

void add(const std::shared_ptr<ContentRules>& rules, WebKitUserContentFilter* filter) {
  rules->filters.push_back(filter);
  // A view that is gone, or has no view widget, is skipped; the filter stays in filters for views
  // made later.
  for (auto& weak : rules->views)
    if (auto view = weak.lock(); view && view->view) webkit_user_content_manager_add_filter(view->content_manager, filter);
}

void saved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (filter) {
    add(loading->rules, filter);
  } else {
    std::fprintf(stderr, "could not compile the content rules %s: %s\n", loading->list.identifier.c_str(),
                 error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  // A failed list counts as done too, so views are never held back because of it.
  one_done(loading->rules);
}

void loaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
  // Every load error, whatever its cause, leads to compiling the list.
  if (filter) {
    add(loading->rules, filter);
    one_done(loading->rules);
    return;
  }
  // Not compiled yet (the first start, or rules of a new version): compiled now, into the store.
  Loading* compiling = loading.release();
  const ContentRuleList& list = compiling->list;
  GBytes* source_bytes = g_bytes_new(list.json.data(), list.json.size());
  webkit_user_content_filter_store_save(compiling->rules->store, list.identifier.c_str(), source_bytes, nullptr, saved,
                                        compiling);
  g_bytes_unref(source_bytes);
}

}  // namespace

void install_content_rules(App& app, std::vector<ContentRuleList> lists) {
  app.run_on_ui([&] {
    auto rules = std::make_shared<ContentRules>();
    const std::string folder = (cache_dir(app.config().identifier) / "content-rules").string();
    g_mkdir_with_parents(folder.c_str(), 0700);
    rules->store = webkit_user_content_filter_store_new(folder.c_str());
    // Set before any load starts, so no view counts as ready while lists are still on their way.
    rules->waiting = lists.size();
    // Kept on the app so that content_rules_for_view and the waiting checks find it.
    app.internals().content_rules = rules;
    for (auto& list : lists) {
      rules->identifiers.insert(list.identifier);
      auto* loading = new Loading{rules, std::move(list)};
      webkit_user_content_filter_store_load(rules->store, loading->list.identifier.c_str(), nullptr, loaded, loading);
    }
    // With no lists, waiting is set to 1 so that one_done brings it to 0, releases the held
    // functions and removes every list of earlier runs.
    if (lists.empty()) rules->waiting = 1, one_done(rules);
  });
}

void detail::content_rules_for_view(App& app, const std::shared_ptr<WebViewImpl>& webview) {
  auto& rules = app.internals().content_rules;
  // Before install_content_rules has run, a view gets no rules and is not tracked.
  if (!rules) return;
  rules->views.push_back(webview);
  // Only the lists already in place are added here; lists that finish later reach the view through
  // add.
  for (WebKitUserContentFilter* filter : rules->filters)
    webkit_user_content_manager_add_filter(webview->content_manager, filter);
}

bool detail::content_rules_pending(App& app) {
  auto& rules = app.internals().content_rules;
  return rules && rules->waiting > 0;
}

void detail::after_content_rules(App& app, std::function<void()> fn) {
  auto& rules = app.internals().content_rules;
  // With no rules, or all of them in place, fn runs at once on the calling thread.
  if (!rules || rules->waiting == 0) return fn();
  rules->held.push_back(std::move(fn));
}

}  // namespace vantor_desktop::platform
