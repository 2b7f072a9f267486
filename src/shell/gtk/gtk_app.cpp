#include "shell/gtk/gtk_app.hpp"

#include "opener/opener.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <boost/json/parse.hpp>

#include "context/asset_serving.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/gtk/opener_script.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/tray_item.hpp"
#include "shell/gtk/web_policy.hpp"

namespace shell::gtk {

namespace json = boost::json;

// One window's state, owned by windows_ and passed by pointer as the data of its GTK and WebKit
// signal handlers. forget_window disconnects those handlers before the record is freed.
struct GtkApp::Window {
  GtkApp* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK's list of toplevels until destroyed
  GtkBox* box = nullptr;        // the menu bar, if any, above the view
  WebKitWebView* view = nullptr;
  GtkWidget* menu_bar = nullptr;
  // The keys of the menu bar's items, attached to the window while the bar is shown.
  GObjectPtr<GtkAccelGroup> menu_keys;
  // What the menu bar shows; its items point into these.
  std::unique_ptr<MenuBar> menu;
  // Built once in make_window and handed to every menu bar made for this window; it captures the
  // label, not the record.
  MenuChosen menu_chosen;
  GObjectPtr<WebKitUserContentManager> content;
  // Shared with bridges_, and reached weakly by channel sinks; forget_window detaches it while the
  // view still exists.
  std::shared_ptr<PageBridge> bridge;
  // These three have no GTK setting of their own; on_realize turns them into window-manager hints.
  bool minimizable = true;
  bool maximizable = true;
  bool shadow = true;
  // The web view is kept out of the window's focus until the user activates the window.
  bool web_view_focus_held = false;
};

namespace {

// X11 has no standard hint against a shadow: the compositing manager draws it. compton and picom
// read this property (picom when told to respect it); without a compositor there is no shadow.
void refuse_shadow(GdkWindow* gdk) {
  // Written as a one-element 32-bit CARDINAL, and replace mode overwrites any earlier value.
  const long none = 0;
  gdk_property_change(gdk, gdk_atom_intern_static_string("_COMPTON_SHADOW"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(&none), 1);
}

}  // namespace

// The GObject signal handlers, with the window or the app as their data.
class GtkApp::Callbacks {
 public:
  // The window manager's functions for the window, listed rather than subtracted from "all": many
  // window managers (openbox among them) ignore the subtracting form of the Motif hint.
  static GdkWMFunction allowed_functions(const Window& w) {
    // Move and close are always allowed. Example: a resizable window with maximizable false gets
    // MOVE, CLOSE, RESIZE and MINIMIZE.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (gtk_window_get_resizable(w.window)) functions |= GDK_FUNC_RESIZE;
    if (w.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (w.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    return static_cast<GdkWMFunction>(functions);
  }

  // The flag makes this a one-time action: only the first activation restores can_focus and moves
  // focus into the view.
  static void release_web_view_focus(Window& w) {
    if (!w.web_view_focus_held) return;
    w.web_view_focus_held = false;
    gtk_widget_set_can_focus(GTK_WIDGET(w.view), TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The window hook decides: "main" hides, others close.
    w->app->request_close(w->label);
    // TRUE stops GTK's default handler, so the window is never destroyed here.
    return TRUE;
  }

  // Window-manager hints live on the X window, which exists from here on.
  static void on_realize(GtkWidget* widget, gpointer data) {
    const auto* w = static_cast<Window*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Functions are set only when one was switched off, so a window with both enabled keeps the
    // window manager's defaults.
    if (!w->minimizable || !w->maximizable) {
      gdk_window_set_functions(gdk, allowed_functions(*w));
    }
    if (!w->shadow) refuse_shadow(gdk);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    release_web_view_focus(*static_cast<Window*>(data));
    // FALSE lets GTK's own focus-in handling go on.
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // forget_window frees the record that w points to, so w must not be used after this call.
    w->app->forget_window(w);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Only string messages are taken; the bridge script always posts JSON text.
    if (!jsc_value_is_string(value)) return FALSE;
    // jsc_value_to_string returns a newly allocated copy, and GCharPtr frees it.
    GCharPtr text(jsc_value_to_string(value));
    w->app->on_page_message(*w, std::string_view(text.get()), reply, jsc_value_get_context(value));
    // TRUE tells WebKit that this handler will answer; the reply object goes to the bridge through
    // on_page_message.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<Window*>(data);
    return decide_policy(*w->app, w->label, w->view, decision, type);
  }

  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    return decide_permission(view, request);
  }

  // A page's window.close() is a close request like the window manager's.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->app->request_close(w->label);
  }

  // Pages never open windows of their own (they ask the shell through its commands).
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::fprintf(stderr, "shell: the page of window %s ended (%s); reloading it\n",
                 w->label.c_str(),
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    // The view reloads in place, so the page starts a new document with a fresh nonce.
    webkit_web_view_reload(view);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkApp*>(data)->serve_request(request);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->options_.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Missing parts stay 0 because sscanf stops at the first mismatch: "2.1" gives 2.1.0, and a
    // non-numeric version gives 0.0.0.
    std::sscanf(app->options_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Connected for each new session with the app as data, so every session's requests for a view
    // go to automation_web_view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Callbacks::on_create_web_view), app);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkApp*>(data)->automation_web_view();
  }

  static gboolean on_start(gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    if (auto started = app->start(app->options_.configured_windows); !started) {
      std::fprintf(stderr, "Failed to setup app: %s\n", started.error().display().c_str());
      std::fflush(stderr);
      // _Exit skips destructors and atexit handlers, which is why stderr is flushed by hand first.
      std::_Exit(1);
    }
    return G_SOURCE_REMOVE;
  }
};

namespace {

double scale_of(GtkWindow* window) {
  // GTK 3 reports an integer scale per widget; it is widened to double for the conversions below.
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

int physical(double logical, double scale) {
  // Rounds to the nearest pixel: a logical 100.4 at scale 2 gives 200.8, which becomes 201.
  return static_cast<int>(std::lround(logical * scale));
}

std::string page_uri(const std::string& url) {
  // URLs already under app: pass through unchanged. Anything else is taken as a path under the app
  // root with its leading slashes removed, so /index.html and index.html both become kAppRoot
  // followed by index.html.
  if (url.starts_with(kAppScheme) || url.starts_with("app:")) return url;
  std::string_view page = url;
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(kAppRoot) + std::string(page);
}

}  // namespace

error::Result<std::unique_ptr<GtkApp>> GtkApp::create(std::shared_ptr<runtime::Runtime> runtime,
                                                      std::filesystem::path app_data_dir,
                                                      GtkAppOptions options) {
  // GTK 3 on Wayland ignores window positions, keep-above, all-workspaces and the pointer.
  ::setenv("GDK_BACKEND", "x11", 0);
  // gtk_init_check returns false, instead of aborting, when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    return error::Error::failed("cannot open a display for the windows (is DISPLAY set?)");
  }
  // Pool jobs in serve_request dereference options_.assets, so its presence is checked once here.
  if (!options.assets) return error::Error::failed("the shell needs an asset table");
  std::unique_ptr<GtkApp> app(
      new GtkApp(std::move(runtime), std::move(app_data_dir), std::move(options)));
  app->set_up_web_context();
  return app;
}

GtkApp::GtkApp(std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path app_data_dir,
               GtkAppOptions options)
    : App(std::move(runtime), std::move(app_data_dir)), options_(std::move(options)) {}

GtkApp::~GtkApp() = default;

void GtkApp::set_up_web_context() {
  // Website data and cache go under app_data_dir()/webview and its cache subfolder.
  const auto store = app_data_dir() / "webview";
  const auto data = store.string();
  const auto cache = (store / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // The context takes its own hold of the manager; the local pointer drops only this function's
  // reference at scope end.
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));

  webkit_web_context_register_uri_scheme(web_context_.get(), "app", &Callbacks::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  // Notifications are the app's own: its origin holds the permission from the start.
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(std::string(kAppRoot).c_str());
  // The list borrows the origin only for this call; both are released right after.
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(web_context_.get(), allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(own);

  settings_.reset(webkit_settings_new());
  webkit_settings_set_enable_media_stream(settings_.get(), TRUE);
  webkit_settings_set_enable_webrtc(settings_.get(), TRUE);
  // Together with on_create returning no view, this keeps pages from opening windows.
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
#ifndef NDEBUG
  // Developer tools exist only in builds without NDEBUG.
  webkit_settings_set_enable_developer_extras(settings_.get(), TRUE);
#endif

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(&Callbacks::on_automation_started), this);
  }
  // Created last; notifications, badge counts and tray items all go through this one bus
  // connection.
  session_bus_ = std::make_unique<SessionBus>();
}

GtkApp::Window* GtkApp::find(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebKitWebView* GtkApp::web_view(std::string_view label) const {
  const Window* w = find(label);
  return w ? w->view : nullptr;
}

error::Result<GtkApp::Window*> GtkApp::make_window(const WindowOptions& o, bool automation) {
  // The URL is normalized with page_uri first, so bare paths pass and any other origin is refused
  // before anything is built.
  if (!is_app_page(page_uri(o.url))) {
    return error::Error::failed(
        fmt::format("windows show only the app's own pages, not {}", o.url));
  }
  auto record = std::make_unique<Window>();
  Window* w = record.get();
  w->app = this;
  w->label = o.label;

  w->content = adopt(webkit_user_content_manager_new());
  // This allow list limits injection to the app's own pages, and the injection flag below limits
  // it to the top frame.
  const gchar* const allow[] = {"app://localhost/*", nullptr};
  // The opener's script uses the bridge: it comes second.
  for (const std::string_view source : {bridge_script(), opener_script()}) {
    // webkit_user_script_new needs a NUL-terminated string, which a string_view does not promise.
    const std::string script(source);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), user_script);
    // The content manager keeps its own reference, so this one is dropped.
    webkit_user_script_unref(user_script);
  }
  // A reply-capable handler lets on_message answer each postMessage promise. The detail in the
  // signal name below must match kBridgeHandler.
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(),
                                                                         kBridgeHandler, nullptr);
  g_signal_connect(w->content.get(), "script-message-with-reply-received::quevra",
                   G_CALLBACK(&Callbacks::on_message), w);

  // is-controlled-by-automation can only be given at construction, so automation views are marked
  // here.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", w->content.get(), "settings",
                                         settings_.get(), "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Callbacks::on_decide_policy), w);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(&Callbacks::on_permission), w);
  g_signal_connect(w->view, "create", G_CALLBACK(&Callbacks::on_create), w);
  g_signal_connect(w->view, "close", G_CALLBACK(&Callbacks::on_view_close), w);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(&Callbacks::on_web_process_terminated), w);
  // Created before the window and kept with the record, so the bridge exists before any page
  // message can arrive.
  w->bridge = std::make_shared<PageBridge>(w->view, main_queue_);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, o.title.c_str());
  if (GdkPixbuf* icon = window_icon()) gtk_window_set_icon(w->window, icon);
  gtk_window_set_default_size(w->window, static_cast<int>(o.width), static_cast<int>(o.height));
  // The minimum-size hint is set only when either bound is given; a missing one is sent as 0.
  if (o.min_width || o.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(o.min_width.value_or(0));
    hints.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w->window, o.resizable);
  w->minimizable = o.minimizable;
  w->maximizable = o.maximizable;
  w->shadow = o.shadow;
  gtk_window_set_decorated(w->window, o.decorations);
  gtk_window_set_keep_above(w->window, o.always_on_top);
  // When focus is false, the window manager is asked not to focus the window when it is mapped.
  gtk_window_set_focus_on_map(w->window, o.focus);
  gtk_window_set_skip_taskbar_hint(w->window, o.skip_taskbar);
  if (o.visible_on_all_workspaces) gtk_window_stick(w->window);
  if (o.position) {
    const double scale = scale_of(w->window);
    // Positions are physical pixels, so they are divided by the scale: (400, 300) at scale 2 moves
    // the window to logical (200, 150).
    gtk_window_move(w->window, static_cast<int>(o.position->x / scale),
                    static_cast<int>(o.position->y / scale));
  }
  if (o.maximized) gtk_window_maximize(w->window);
  w->box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // pack_end keeps the view at the bottom, so a menu bar added later with pack_start sits above
  // it.
  gtk_box_pack_end(w->box, GTK_WIDGET(w->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->box));
  // Only the box is shown here; the view is shown after its load starts, and the window last.
  gtk_widget_show(GTK_WIDGET(w->box));
  // `accept_first_mouse` needs nothing here: X11 window managers hand the click that activates a
  // window on to it, and declining that click cannot be done reliably, since the focus change and
  // the replayed press arrive in no fixed order.
  if (!o.focus_web_view) {
    // Otherwise showing the window moves its focus to the first focusable child, the view.
    w->web_view_focus_held = true;
    // can_focus comes back through release_web_view_focus on the first focus-in or in
    // focus_window_impl.
    gtk_widget_set_can_focus(GTK_WIDGET(w->view), FALSE);
  }
  // Connected after GTK's own realize handler, so the GdkWindow exists when on_realize sets the
  // hints.
  g_signal_connect_after(w->window, "realize", G_CALLBACK(&Callbacks::on_realize), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&Callbacks::on_focus_in), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(&Callbacks::on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(&Callbacks::on_destroy), w);

  {
    std::lock_guard lock(bridges_mutex_);
    // A newer bridge under the same label replaces the old entry; forget_window erases the entry
    // only while it is still its own.
    bridges_[o.label] = w->bridge;
  }
  // Captures the label rather than w, so a choice whose window is already gone finds nothing in
  // choose_menu_item and does nothing.
  w->menu_chosen = [this, label = o.label](const MenuBarItem& item) {
    // Run after the menu's own signal, so that what the choice does may replace the bar.
    main_queue_.post([this, label, role = item.role, activate = item.activate] {
      choose_menu_item(label, role, activate);
    });
  };
  // windows_ takes ownership; w stays valid until forget_window erases the record.
  windows_.emplace(o.label, std::move(record));
  webkit_web_view_load_uri(w->view, page_uri(o.url).c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  if (o.visible) {
    gtk_widget_show(GTK_WIDGET(w->window));
    // The window is presented only when focus was asked for.
    if (o.focus) gtk_window_present(w->window);
  }
  return w;
}

error::Result<void> GtkApp::create_window_impl(const WindowOptions& options) {
  // Under automation every window is one the driver can reach.
  TRY(make_window(options, options_.automation));
  return error::ok();
}

WebKitWebView* GtkApp::automation_web_view() {
  // The first driver request takes the configured main window if one exists. Each later request
  // opens a new window labelled automation-1, automation-2 and so on, showing index.html.
  if (!automation_main_claimed_) {
    if (Window* main = find("main")) {
      automation_main_claimed_ = true;
      return main->view;
    }
  }
  WindowOptions options;
  options.label = fmt::format("automation-{}", ++automation_windows_);
  options.url = "index.html";
  options.title = options_.product_name;
  auto made = make_window(options, true);
  if (!made) {
    std::fprintf(stderr, "shell: cannot open a window for automation: %s\n",
                 made.error().display().c_str());
    // A null view tells WebKit that no view could be given.
    return nullptr;
  }
  return (*made)->view;
}

void GtkApp::forget_window(Window* w) {
  // What WebKit gave for the view goes while the view is still there, on this thread.
  w->bridge->detach();
  std::erase_if(requests_, [view = w->view](const auto& held) {
    return webkit_uri_scheme_request_get_web_view(held.second.get()) == view;
  });
  // The record goes now; nothing of the dying window may call back into it.
  g_signal_handlers_disconnect_by_data(w->content.get(), w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  {
    std::lock_guard lock(bridges_mutex_);
    // Erased only when the entry is this window's own bridge; a label already reused by a newer
    // window keeps its entry.
    if (auto it = bridges_.find(w->label); it != bridges_.end() && it->second == w->bridge)
      bridges_.erase(it);
  }
  const std::string label = w->label;
  const auto it = windows_.find(label);
  // Same check for the record: when another record holds the label, nothing more is done and no
  // Destroyed event is sent.
  if (it == windows_.end() || it->second.get() != w) return;
  // The record is moved out before erase, so it is freed at function end after the hook has run.
  // The label was copied first because it goes with the record.
  auto record = std::move(it->second);
  windows_.erase(it);
  if (hooks().window_event)
    hooks().window_event(*this, WindowEvent{WindowEventKind::Destroyed, label, nullptr});
}

bool GtkApp::has_window_impl(std::string_view label) const {
  return find(label) != nullptr;
}

bool GtkApp::has_page_impl(std::string_view label) const {
  const Window* w = find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  // True only when the view's current URI has the app origin; a window showing nothing yet has no
  // page.
  return uri && origin_of(uri) == kAppOrigin;
}

error::Result<void> GtkApp::show_window_impl(std::string_view label) {
  // The methods ending in _impl use find's result without a check and so need the label of an
  // existing window.
  gtk_widget_show(GTK_WIDGET(find(label)->window));
  return error::ok();
}

error::Result<void> GtkApp::hide_window_impl(std::string_view label) {
  gtk_widget_hide(GTK_WIDGET(find(label)->window));
  return error::ok();
}

error::Result<void> GtkApp::focus_window_impl(std::string_view label) {
  Window* w = find(label);
  // The view then gets focus either by releasing the hold from make_window or by a direct grab.
  gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
  if (w->web_view_focus_held) {
    Callbacks::release_web_view_focus(*w);
  } else {
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
  }
  return error::ok();
}

error::Result<void> GtkApp::unminimize_window_impl(std::string_view label) {
  gtk_window_deiconify(find(label)->window);
  return error::ok();
}

error::Result<void> GtkApp::close_window_impl(std::string_view label) {
  gtk_widget_destroy(GTK_WIDGET(find(label)->window));
  return error::ok();
}

error::Result<void> GtkApp::set_window_position_impl(std::string_view label,
                                                     PhysicalPosition position) {
  GtkWindow* window = find(label)->window;
  const double scale = scale_of(window);
  // Divided by the scale as in make_window, since the position is in physical pixels.
  gtk_window_move(window, static_cast<int>(position.x / scale),
                  static_cast<int>(position.y / scale));
  return error::ok();
}

error::Result<WindowInfo> GtkApp::window_info_impl(std::string_view label) {
  const Window* w = find(label);
  GtkWindow* window = w->window;
  const double scale = scale_of(window);
  WindowInfo info;
  // A window without a title reports an empty string.
  info.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  info.scale_factor = scale;
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // GTK gives logical sizes, which are scaled to physical: 800x600 at scale 2 gives 1600x1200. The
  // outer size starts equal to the inner size and is replaced by the frame extents when the window
  // is realized.
  info.inner_size = {physical(width, scale), physical(height, scale)};
  info.outer_size = info.inner_size;
  info.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  info.focused = gtk_window_is_active(window);
  info.maximized = gtk_window_is_maximized(window);
  info.resizable = gtk_window_get_resizable(window);
  info.minimizable = w->minimizable;
  // A window that cannot be resized reports not maximizable, whatever was asked.
  info.maximizable = w->maximizable && info.resizable;
  info.decorated = gtk_window_get_decorated(window);
  // An unrealized window has no GdkWindow, so the state, positions and frame keep their defaults.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    const GdkWindowState state = gdk_window_get_state(gdk);
    info.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    info.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    info.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    info.inner_position = {physical(x, scale), physical(y, scale)};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    info.outer_position = {physical(frame.x, scale), physical(frame.y, scale)};
    info.outer_size = {physical(frame.width, scale), physical(frame.height, scale)};
  }
  gboolean dark = FALSE;
  // Read from the default GTK settings, so every window reports the same value.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  info.dark_theme = dark;
  return info;
}

std::vector<std::string> GtkApp::window_labels_impl() const {
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

error::Result<void> GtkApp::toggle_maximize_window_impl(std::string_view label) {
  GtkWindow* window = find(label)->window;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return error::ok();
}

GdkPixbuf* GtkApp::window_icon() {
  // Built once and then reused. A bad icon returns null without caching, so the check repeats on
  // each call; a 32x32 icon needs 32*32*4 = 4096 bytes.
  if (!window_icon_ && default_window_icon()) {
    const Icon& icon = *default_window_icon();
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return nullptr;
    }
    // g_bytes_new copies the pixels, and the pixbuf holds its own reference to them, so this
    // reference is dropped.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    window_icon_.reset(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4));
    g_bytes_unref(pixels);
  }
  return window_icon_.get();
}

error::Result<void> GtkApp::set_window_menu_impl(std::string_view label, MenuBar bar) {
  Window* w = find(label);
  // The old bar and its key group go first, so a replacement never leaves two bars or stale
  // shortcuts; an empty bar just removes them.
  if (w->menu_bar) gtk_widget_destroy(w->menu_bar);
  w->menu_bar = nullptr;
  if (w->menu_keys) gtk_window_remove_accel_group(w->window, w->menu_keys.get());
  w->menu_keys.reset();
  // The bar's widgets point into this MenuBar, so it is replaced only after the old widgets are
  // destroyed.
  w->menu = std::make_unique<MenuBar>(std::move(bar));
  if (w->menu->menus.empty()) return error::ok();
  w->menu_keys.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(w->window, w->menu_keys.get());
  w->menu_bar = make_menu_bar(*w->menu, w->menu_chosen, w->menu_keys.get());
  gtk_box_pack_start(w->box, w->menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(w->menu_bar);
  return error::ok();
}

void GtkApp::choose_menu_item(const std::string& label, MenuRole role,
                              const std::function<void()>& activate) {
  Window* w = find(label);
  if (!w) return;
  // Minimize, Maximize and CloseWindow act on the window itself; any other role runs the item's
  // own action when it has one.
  switch (role) {
    case MenuRole::Minimize:
      gtk_window_iconify(w->window);
      return;
    case MenuRole::Maximize:
      (void)toggle_maximize_window(label);
      return;
    case MenuRole::CloseWindow:
      return request_close(label);
    default:
      if (activate) activate();
  }
}

void GtkApp::notify_impl(const Notification& notification, NotifyDone done) {
  show_notification(*session_bus_, options_.product_name, options_.identifier, notification,
                    std::move(done));
}

error::Result<void> GtkApp::set_badge_count_impl(std::optional<std::int64_t> count) {
  session_bus_->set_launcher_count(options_.identifier, count);
  return error::ok();
}

error::Result<std::vector<Monitor>> GtkApp::monitors_impl() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return error::Error::failed("there is no display");
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Monitor> monitors;
  // Geometry is logical and scaled to physical. The primary monitor is moved to the front, and a
  // monitor without a model name is called monitor-<index>.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor m{model ? model : fmt::format("monitor-{}", i),
              {physical(area.x, scale), physical(area.y, scale)},
              {physical(area.width, scale), physical(area.height, scale)},
              scale};
    if (monitor == primary) {
      monitors.insert(monitors.begin(), std::move(m));
    } else {
      monitors.push_back(std::move(m));
    }
  }
  return monitors;
}

error::Result<PhysicalPosition> GtkApp::cursor_position_impl() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return error::Error::failed("there is no display");
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return error::Error::failed("there is no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer position is scaled by the monitor under it, or by 1 when it is over no monitor.
  const double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
  return PhysicalPosition{physical(x, scale), physical(y, scale)};
}

error::Result<void> GtkApp::emit_impl(std::string_view label, std::string_view event,
                                      const json::value& payload) {
  // Targets are copied under the lock and served after it is released, so send_event never runs
  // while bridges_mutex_ is held. An empty label reaches every window.
  std::vector<std::shared_ptr<PageBridge>> targets;
  {
    std::lock_guard lock(bridges_mutex_);
    for (const auto& [name, bridge] : bridges_) {
      if (label.empty() || name == label) targets.push_back(bridge);
    }
  }
  for (const auto& bridge : targets) bridge->send_event(event, payload);
  return error::ok();
}

void GtkApp::post_impl(std::function<void()> work) {
  main_queue_.post(std::move(work));
}

error::Result<void> GtkApp::open_impl(const std::string& path_or_url) {
  // `xdg-open` is started detached and never waited for, so this is safe on the main thread.
  return opener::open_with_default_application(path_or_url);
}

error::Result<void> GtkApp::open_and_check_impl(const std::string& path) {
  return opener::open_and_check(path);
}

error::Result<void> GtkApp::create_tray_impl(const TrayIconSpec& spec) {
  // Menu choices run after the bus call is answered, so that "quit" answers its caller first.
  auto on_item = [this](std::string item_id) {
    main_queue_.post([this, item_id] {
      if (hooks().tray_menu) hooks().tray_menu(*this, item_id);
    });
  };
  // Activating the icon is handled as a reopen request, also deferred to the main queue.
  auto on_activate = [this] { main_queue_.post([this] { notify_reopen(); }); };
  // An existing tray with the same id is replaced and its item destroyed.
  trays_[spec.id] = std::make_unique<TrayItem>(*session_bus_, spec, on_item, on_activate);
  return error::ok();
}

bool GtkApp::has_tray_impl(std::string_view id) const {
  return trays_.find(id) != trays_.end();
}

bool GtkApp::tray_shown_impl(std::string_view id) const {
  const auto it = trays_.find(id);
  return it != trays_.end() && it->second->host_present();
}

error::Result<void> GtkApp::set_tray_menu_impl(std::string_view id, const Menu& menu) {
  trays_.find(id)->second->set_menu(menu);
  return error::ok();
}

void GtkApp::before_restart_impl() {
  // Flushes pending bus messages before the restart.
  session_bus_->flush();
}

void GtkApp::exit_impl(int code) {
  // _Exit skips destructors, so the bus, stdout and stderr are flushed here.
  session_bus_->flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Sessions, child processes and captures end with the process; nothing is torn down here.
  std::_Exit(code);
}

void GtkApp::run_impl() {
  // Started before the loop turns, so that the configured windows exist before anything the
  // loop delivers (a driver's first request for a web view wants "main").
  Callbacks::on_start(this);
  gtk_main();
  // gtk_main returns only once the loop is quit; the process then ends at once with code 0,
  // skipping destructors.
  std::_Exit(0);
}

void GtkApp::on_page_message(Window& w, std::string_view text, WebKitScriptMessageReply* reply,
                             JSCContext* context) {
  // Only the app's own pages reach the bridge.
  const char* uri = webkit_web_view_get_uri(w.view);
  // A view with no URI yet gives an empty origin and is ignored.
  std::string origin = origin_of(uri ? uri : "");
  if (origin != kAppOrigin) return;

  // [nonce, command, args], or [nonce] alone as a document's first message.
  boost::system::error_code ec;
  // The parsed message also lists argument keys that appeared more than once, passed on as
  // repeated_keys.
  CallMessage message = read_call_message(text, "/2", ec);
  if (ec || !message.value.is_array()) return;
  json::array& m = message.value.get_array();
  // A message without a valid nonce first is dropped unanswered.
  if (m.empty() || !m[0].is_string() || !valid_nonce(m[0].get_string())) return;
  const PageBridge::Document document = w.bridge->begin_document(m[0].get_string());
  // The handle stays with the bridge; the call carries only its number to other threads.
  Responder responder(w.bridge->hold_call(document, std::make_unique<PageReply>(reply, context)));

  // A lone nonce only announces a new document and is answered with null.
  if (m.size() == 1) return responder.resolve(JsonText{"null"});

  std::string command;
  json::object args;
  // A non-string command becomes empty, and non-object args become an empty object; deliver
  // decides what to do with them.
  if (m[1].is_string()) command = m[1].get_string();
  if (m.size() > 2 && m[2].is_object()) args = std::move(m[2].get_object());
  Invocation invocation{
      .command = std::move(command),
      .args = std::move(args),
      .window = w.label,
      .origin = std::move(origin),
      .responder = std::move(responder),
      .channel_sink = [bridge = std::weak_ptr<PageBridge>(w.bridge),
                       document]() -> std::shared_ptr<Channel::Sink> {
        if (auto b = bridge.lock()) return b->channel_sink(document);
        return gone_channel_sink();
      },
      .repeated_keys = std::move(message.repeated_argument_keys),
  };
  deliver(std::move(invocation));
}

void GtkApp::serve_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Requests for any other origin fail as not found.
  if (origin_of(uri ? uri : "") != kAppOrigin) {
    GErrorPtr error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri ? uri : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // A request without a path is served as /.
  std::string path = webkit_uri_scheme_request_get_path(request)
                         ? webkit_uri_scheme_request_get_path(request)
                         : "/";
  // The request stays here, on the main thread: the pool only reads the asset table. Were it
  // held by the pool's job, the job's copy could be the last one, and WebKit's request (with the
  // page and the load it keeps) would be released on a pool thread.
  const std::uint64_t id = ++next_request_;
  requests_.emplace(id, retain(request));
  // The job captures only the id and the path; the asset is read on a pool thread, and its result
  // is posted back to the main queue.
  runtime().pool().submit([this, id, path = std::move(path)] {
    // Held through a shared_ptr, so the posted lambda copies a pointer rather than the asset
    // bytes.
    auto served = std::make_shared<std::optional<context::ServedAsset>>(
        context::serve_asset(*options_.assets, path));
    main_queue_.post([this, id, served] { finish_request(id, std::move(*served)); });
  });
}

void GtkApp::finish_request(std::uint64_t id, std::optional<context::ServedAsset> served) {
  const auto it = requests_.find(id);
  // Gone with its view.
  if (it == requests_.end()) return;
  // Moved out and erased before finishing, so the map never holds a finished request.
  const GObjectPtr<WebKitURISchemeRequest> request = std::move(it->second);
  requests_.erase(it);
  if (!served) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the app has no page"));
    webkit_uri_scheme_request_finish_error(request.get(), error.get());
    return;
  }
  // The body's bytes belong to the GBytes from here on.
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move(served->bytes));
  // The vector's own heap block becomes the GBytes memory without a copy. The free function
  // deletes the vector when the last reference to the bytes goes, and release() hands that
  // ownership over.
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer data) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(data));
      },
      bytes.get());
  (void)bytes.release();
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  const auto size = static_cast<gint64>(g_bytes_get_size(body));
  // The stream holds its own reference to body, so this one is dropped once the size is read.
  g_bytes_unref(body);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  const std::string type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Every served asset answers 200 with the content type from the asset table.
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
}

}  // namespace shell::gtk
