// The round trip of a trivial synchronous command through the page bridge, against the raw
// WebKit reply round trip (a script message answered at once) measured in the same page and run.
// The page's clock is coarse (about a millisecond in WebKit), so every block is 2,000 calls long
// (hundreds of milliseconds); the two sides run in alternating blocks, each pair giving a ratio,
// and the median ratio and its spread are printed. Goal: bridge <= 1.2 x raw. Needs a display;
// see run.sh.
#include <array>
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

constexpr double kGoal = 1.2;

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><title>bridge round trip</title></head><body><script type="module">
const bridge = window.__QUEVRA__;
const raw = window.webkit.messageHandlers.raw;
const pairs = 11, calls = 2000, warm = 500;
async function measure(call, n) {
  const start = performance.now();
  for (let i = 0; i < n; i += 1) await call();
  return ((performance.now() - start) * 1000) / n;
}
const viaRaw = () => raw.postMessage("ping");
const viaBridge = () => bridge.invoke("ping", {});
await measure(viaRaw, warm);
await measure(viaBridge, warm);
// Each pair is two blocks, one of each side, the first side taking turns.
const rawUs = [], bridgeUs = [], ratios = [];
for (let p = 0; p < pairs; p += 1) {
  let r, g;
  if (p % 2 === 0) {
    r = await measure(viaRaw, calls);
    g = await measure(viaBridge, calls);
  } else {
    g = await measure(viaBridge, calls);
    r = await measure(viaRaw, calls);
  }
  rawUs.push(r);
  bridgeUs.push(g);
  ratios.push(g / r);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const spread = (v) => ({ median: median(v), low: Math.min(...v), high: Math.max(...v) });
await bridge.invoke("report", { rawUs: spread(rawUs), bridgeUs: spread(bridgeUs), ratio: spread(ratios), pairs, calls });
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
  const auto figure = [&call](const char* key) {
    const auto& spread = call.args.at(key).as_object();
    return std::array<double, 3>{spread.at("median").to_number<double>(),
                                 spread.at("low").to_number<double>(),
                                 spread.at("high").to_number<double>()};
  };
  const auto raw = figure("rawUs");
  const auto bridged = figure("bridgeUs");
  const auto ratio = figure("ratio");
  const auto pairs = call.args.at("pairs").to_number<int>();
  const auto calls = call.args.at("calls").to_number<int>();
  std::printf("%d pairs of alternating blocks of %d calls; median (smallest-largest)\n", pairs,
              calls);
  std::printf("raw WebKit reply round trip: %8.1f us (%.1f-%.1f)\n", raw[0], raw[1], raw[2]);
  std::printf("page bridge round trip:      %8.1f us (%.1f-%.1f)\n", bridged[0], bridged[1],
              bridged[2]);
  std::printf("shell: bridge round trip %.3fx raw WebKit (spread %.2f-%.2f; goal <= %.1f: %s)\n",
              ratio[0], ratio[1], ratio[2], kGoal, ratio[0] <= kGoal ? "met" : "NOT met");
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
