#include "main/setup.h"

#include <algorithm>

#include "code_runtime/prepare.h"
#include "code_runtime/supervisor.h"
#include "main/app_main.h"
#include "main/chat_offline.h"
#include "main/context.h"
#include "main/menus.h"
#include "main/navigation.h"
#include "main/scripts.h"
#include "main/states.h"
#include "main/view_recovery.h"
#include "main/views.h"
#include "platform/core/fatal.h"
#include "platform/net/url.h"
#include "platform/web/site_warmup.h"
#include "platform/web/web_process.h"
#include "platform/window/window_state.h"
#include "updates/update_check.h"

namespace vantor_desktop {

using platform::App;
using platform::make_error;
using platform::Status;

Status setup_app(App& app, std::string chat_url, std::vector<std::string> allowed_hosts) {
  // 2, 3: the code runtime starts before any window; its loopback host joins the hosts list.
  code_runtime::PreparedRuntime runtime = code_runtime::prepare_code_runtime(app, chat_url);
  std::vector<std::string> hosts = allowed_hosts;
  std::optional<std::string> code_url = runtime.code_url;
  std::optional<uint16_t> port = runtime.port;
  if (port) hosts.push_back("127.0.0.1:" + std::to_string(*port));

  // 4: the chat view's initialisation script.
  const std::string chat_script = fill_script(kChatInitTemplate, {js_string_literal(chat_url), kThemeReportScript});

  // 5: the shared states of the set-up.
  app.states().manage<CodeSide>(CodeSide{hosts, code_url, port});
  app.states().manage<CurrentView>();
  app.states().manage<SwitchCount>();
  app.states().manage<code_runtime::CodeRuntime>(std::move(runtime));

  // A runtime left down takes the Code views that showed its pages back to the Code start
  // page, which says so and offers Try again. Posted: the supervisor must never wait for the UI.
  app.state<code_runtime::CodeRuntime>().on_left_down = [&app] {
    app.post_to_ui([&app] { code_views_to_start_page(app); });
  };

  // Documents elsewhere never reach a server of this machine: the engine's content rules stand
  // in the chat and Code views before their first remote load.
  platform::install_content_rules(app, this_machine_content_rules(port));

  // 6: the supervisor, also without a runtime (it then ends at its first check).
  code_runtime::spawn_supervisor_thread(app);

  // Views whose web process ends load their first page again, from the first view on.
  install_view_recovery(app);

  // 7: the main window, hidden and undecorated.
  const AppContext& context = app.state<AppContext>();
  platform::WindowBuilder builder;
  builder.label = "main";
  builder.title = context.product_name;
  builder.inner_size = {kDefaultWidth, kDefaultHeight};
  builder.visible = false;
  builder.decorations = false;
  auto window = app.create_window(set_min_window_size(builder));
  if (!window) return make_error(window.error());

  // 8: the saved state, which can already show the window.
  if (auto* states = app.service<platform::WindowStateService>()) (void)states->restore(window.value());

  // 9, 10: the title bar.
  auto [w, h] = logical_inner_size(window.value());
  const bool has_code = app.state<CodeSide>().code_url.has_value();
  platform::WebViewBuilder titlebar;
  titlebar.label = "titlebar";
  titlebar.url = "/titlebar.html";
  titlebar.initialization_script = fill_script(kMainTitleBarInitTemplate, {script_bool(has_code)});
  titlebar.on_navigation = own_page_navigation_handler(titlebar.url);
  titlebar.on_new_window = no_new_window_handler();
  titlebar.context_menu = false;
  auto titlebar_view = window->add_webview(titlebar, {0, 0, w, kTitleBarHeight});
  if (!titlebar_view) return make_error(titlebar_view.error());
  // The window manager confirms a restored maximised or full-screen state in its own time,
  // often before the page exists to be told: the page hears the window's state once it has
  // loaded, whatever came before.
  (void)platform::when_loaded(titlebar_view.value(), [&app] { update_title_bar(app); });

  // 11, 12: the chat view below it, with the keyboard focus.
  platform::WebViewBuilder chat;
  chat.label = "chat";
  chat.url = "/index.html";
  chat.initialization_script = chat_script;
  chat.on_navigation = chat_navigation_handler(app, hosts, port);
  chat.on_new_window = chat_new_window_handler(app, hosts);
  chat.on_frame_navigation = frame_navigation_handler(port, hosts);
  // A load of the chat site that fails shows the start page's offline notice, never the
  // engine's error page.
  chat.on_load_failed = chat_load_failed_handler(app, hosts, port);
  // The start page shares the title bar's process, which holds local pages only: one web
  // process fewer to launch at start. The chat site, a navigation to another site, always
  // gets a process of its own.
  chat.related_view = "titlebar";
  auto chat_view = window->add_webview(chat, {0, kTitleBarHeight, w, std::max(h - kTitleBarHeight, 0.0)});
  if (!chat_view) return make_error(chat_view.error());
  (void)chat_view->set_focus();
  // The start page's forward to the chat site changes process (a process that showed a local
  // page never shows remote content), so the site's process is readied while the start page
  // loads and probes: the forward then takes a process that is already up.
  platform::SiteWarmup warmup;
  warmup.site_url = chat_url;
  warmup.for_view = chat.label;
  if (auto warming = platform::warm_up_site_process(app, warmup); !warming) platform::print_line(warming.error());

  // 13: the start page's URL, for Reconnect.
  auto url = chat_view->url();
  if (!url) return make_error("could not read the chat view's URL: " + url.error());
  auto parsed = platform::parse_url(url.value());
  if (!parsed) return make_error("the chat view's URL is not valid: " + url.value());
  app.states().manage<Shell>(Shell{parsed->text});

  // 14 to 16: the application menu, the tray with its menu, and the global shortcut.
  if (auto menu = build_app_menu(app); !menu) return menu;
  if (auto tray = build_tray(app); !tray) return tray;
  register_global_shortcut(app);
  updates::spawn_update_check_thread(app);

  // 18 to 21: events, layout, show, and the title bar's first state.
  window->on_event([&app](const platform::WindowEvent& event) { main_window_event_handler(app, event); });
  layout_views(app);
  (void)window->show();
  update_title_bar(app);
  return platform::Ok{};
}

}  // namespace vantor_desktop
