/*
 * Declares the GTK 3 and WebKitGTK shell, which fills in App's per-platform hooks for windows,
 * trays, menus, notifications and events. Windows are owned by a map keyed by label and are only
 * touched on the main thread; page bridges sit in a separate map behind a mutex. App-scheme
 * requests are stored under a number, so that finish_request can complete them later by that
 * number. Instances come only from create, which reports a missing display as an error instead of
 * returning an object.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <webkit2/webkit2.h>

#include "context/asset_serving.hpp"
#include "context/asset_table.hpp"
#include "shell/app.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/loadable.hpp"
#include "shell/gtk/main_queue.hpp"

namespace shell::gtk {

// Only pointers to these are held here, so the header does not need their definitions.
class PageBridge;
class SessionBus;
class TrayItem;

// The shell on GTK 3 and WebKitGTK: one GtkWindow with one WebKitWebView per label, all sharing
// one web context whose pages come from the asset table over app://localhost/.
class GtkApp : public App {
 public:
  // Initialises GTK (asking for its X11 backend unless the user chose one); fails without a
  // display.
  static error::Result<std::unique_ptr<GtkApp>> create(std::shared_ptr<runtime::Runtime> runtime,
                                                       std::filesystem::path app_data_dir,
                                                       GtkAppOptions options);
  // Declared out of line so the unique_ptr members of incomplete types (Window, SessionBus,
  // TrayItem) are destroyed where those types are complete.
  ~GtkApp() override;

  // The web view of a window, for tools that drive WebKit directly (benchmarks).
  WebKitWebView* web_view(std::string_view label) const;

 protected:
  error::Result<void> create_window_impl(const WindowOptions& options) override;
  bool has_window_impl(std::string_view label) const override;
  bool has_page_impl(std::string_view label) const override;
  error::Result<void> show_window_impl(std::string_view label) override;
  error::Result<void> hide_window_impl(std::string_view label) override;
  error::Result<void> focus_window_impl(std::string_view label) override;
  error::Result<void> unminimize_window_impl(std::string_view label) override;
  error::Result<void> close_window_impl(std::string_view label) override;
  error::Result<void> set_window_position_impl(std::string_view label,
                                               PhysicalPosition position) override;
  error::Result<WindowInfo> window_info_impl(std::string_view label) override;
  std::vector<std::string> window_labels_impl() const override;
  error::Result<void> toggle_maximize_window_impl(std::string_view label) override;
  error::Result<void> set_badge_count_impl(std::optional<std::int64_t> count) override;
  error::Result<void> set_window_menu_impl(std::string_view label, MenuBar bar) override;
  void notify_impl(const Notification& notification, NotifyDone done) override;
  error::Result<std::vector<Monitor>> monitors_impl() override;
  error::Result<PhysicalPosition> cursor_position_impl() override;
  error::Result<void> emit_impl(std::string_view label, std::string_view event,
                                const boost::json::value& payload) override;
  void post_impl(std::function<void()> work) override;
  error::Result<void> open_impl(const std::string& path_or_url) override;
  error::Result<void> open_and_check_impl(const std::string& path) override;
  error::Result<void> create_tray_impl(const TrayIconSpec& spec) override;
  bool has_tray_impl(std::string_view id) const override;
  bool tray_shown_impl(std::string_view id) const override;
  error::Result<void> set_tray_menu_impl(std::string_view id, const Menu& menu) override;
  void before_restart_impl() override;
  // Never returns to the caller.
  [[noreturn]] void exit_impl(int code) override;
  [[noreturn]] void run_impl() override;

 private:
  // Defined with the implementation; windows_ owns each one through a unique_ptr.
  struct Window;
  class Callbacks;
  friend class Callbacks;

  // Private so that every instance goes through create and its Result.
  GtkApp(std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path app_data_dir,
         GtkAppOptions options);
  void set_up_web_context();
  // The returned pointer does not own the window; the caller must not delete it.
  error::Result<Window*> make_window(const WindowOptions& options, bool automation);
  Window* find(std::string_view label) const;
  void forget_window(Window* window);
  void on_page_message(Window& window, std::string_view text, WebKitScriptMessageReply* reply,
                       JSCContext* context);
  void serve_request(WebKitURISchemeRequest* request);
  // An empty optional means the request is finished with no served asset.
  void finish_request(std::uint64_t id, std::optional<context::ServedAsset> served);
  WebKitWebView* automation_web_view();
  // The default window icon as GTK takes it; none when the app has none.
  GdkPixbuf* window_icon();
  void choose_menu_item(const std::string& label, MenuRole role,
                        const std::function<void()>& activate);

  GtkAppOptions options_;
  MainQueue main_queue_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<GdkPixbuf> window_icon_;
  // std::less<> lets lookups take a std::string_view without first building a std::string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // main thread
  // Mutable so that const members can lock it while reading bridges_.
  mutable std::mutex bridges_mutex_;
  // Guarded by bridges_mutex_; shared ownership lets a copy taken under the lock outlive its map
  // entry.
  std::map<std::string, std::shared_ptr<PageBridge>, std::less<>> bridges_;
  std::unique_ptr<SessionBus> session_bus_;
  std::map<std::string, std::unique_ptr<TrayItem>, std::less<>> trays_;
  // The app scheme's requests being served, by number: the main thread's alone.
  std::unordered_map<std::uint64_t, GObjectPtr<WebKitURISchemeRequest>> requests_;
  // The source of the numbers that key requests_.
  std::uint64_t next_request_ = 0;
  bool automation_main_claimed_ = false;
  int automation_windows_ = 0;
};

}  // namespace shell::gtk
