// The round trip of a trivial synchronous command through the page bridge, against the raw
// WebKit reply round trip (a script message answered at once) measured in the same page and run.
// Goal: bridge ≤ 1.2 × raw. Needs a display; see run.sh.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <sodium.h>
#include <boost/json.hpp>

#include "context/asset_gen/asset_build.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace {

namespace json = boost::json;

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><title>bridge round trip</title></head><body><script type="module">
const bridge = window.__QUEVRA__;
const raw = window.webkit.messageHandlers.raw;
const blocks = 41, calls = 100, warm = 300;
async function measure(call, n) {
  const start = performance.now();
  for (let i = 0; i < n; i += 1) await call();
  return ((performance.now() - start) * 1000) / n;
}
const viaRaw = () => raw.postMessage("ping");
const viaBridge = () => bridge.invoke("ping", {});
await measure(viaRaw, warm);
await measure(viaBridge, warm);
// Short alternating blocks: both sides see the same load, and the median ratio drops outliers.
const rawUs = [], bridgeUs = [], ratios = [];
for (let b = 0; b < blocks; b += 1) {
  const r = await measure(viaRaw, calls);
  const g = await measure(viaBridge, calls);
  rawUs.push(r);
  bridgeUs.push(g);
  ratios.push(g / r);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
await bridge.invoke("report", { rawUs: median(rawUs), bridgeUs: median(bridgeUs), ratio: median(ratios) });
</script></body></html>)HTML";

gboolean on_raw(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

bool dispatch(shell::App& app, shell::Invocation call) {
  if (call.command == "ping") {
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.command != "report") return false;
  const double raw = call.args.at("rawUs").to_number<double>();
  const double bridged = call.args.at("bridgeUs").to_number<double>();
  std::printf("raw WebKit reply round trip: %8.1f us\n", raw);
  std::printf("page bridge round trip:      %8.1f us\n", bridged);
  std::printf("median ratio of %s: %.3f (goal <= 1.2)\n", "alternating blocks",
              call.args.at("ratio").to_number<double>());
  std::fflush(stdout);
  call.responder.resolve(nullptr);
  app.exit(0);
  return true;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  auto built = context::asset_build::build({{"/index.html", kPage}});
  if (!built) return 1;
  const context::AssetTable assets = context::asset_build::to_table(
      std::make_shared<context::asset_build::BuiltAssets>(std::move(*built)));

  shell::gtk::GtkAppOptions options;
  options.product_name = "bridge benchmark";
  options.version = "0.0.0";
  options.identifier = "com.quevra.desktop.bridge-bench";
  options.assets = &assets;
  shell::WindowOptions window;
  window.label = "main";
  window.url = "index.html";
  window.title = "bridge benchmark";
  options.configured_windows = {window};

  const auto data_dir = std::filesystem::temp_directory_path() / "quevra-bridge-bench";
  auto app = shell::gtk::GtkApp::create(std::make_shared<runtime::Runtime>(), data_dir, options);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().display().c_str());
    return 1;
  }
  shell::gtk::GtkApp* gtk_app = app->get();
  (*app)->set_hooks({
      .setup = [gtk_app](shell::App&) -> error::Result<void> {
        WebKitUserContentManager* content =
            webkit_web_view_get_user_content_manager(gtk_app->web_view("main"));
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(&on_raw),
                         nullptr);
        return error::ok();
      },
      .command = &dispatch,
      .run_event = [](shell::App&, const shell::RunEvent&) {},
  });
  (*app)->run();
}
