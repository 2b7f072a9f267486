// The round trip of a trivial synchronous command ("ping") through the page bridge, against the
// raw WebKit reply round trip (a script message "ping" answered at once with the value it
// carried) in the same page and run. The two sides run in alternating blocks of calls, each pair
// of blocks giving a ratio; the median ratio and its spread are printed, and last one line with
// the ratio and whether the goal holds: bridge <= 1.2 x raw. Every answer is checked: a wrong
// one, or a rejected call, ends the run with a failure.
//
// The page's clock is coarse (about a millisecond in WebKit), so the native side times the
// blocks: every call's message reaches it once, and the time between the first and the last
// message of a block, over the calls between them, is one full round trip per call. Before each
// block the page names it in a message of its own, outside the block's time. Needs a display;
// see run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>
#include <boost/json.hpp>

#include "context/asset_gen/asset_build.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.2;
constexpr int kPairs = 101;
constexpr int kCalls = 200;
constexpr int kTimeLimitSeconds = 300;

// Blocks 2p and 2p+1 are pair p, the side that goes first taking turns; the warm-up calls come
// before any block is named.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><title>bridge round trip</title></head><body><script type="module">
const bridge = window.__QUEVRA__;
const raw = window.webkit.messageHandlers.raw;
const block = window.webkit.messageHandlers.block;
const pairs = PAIRS, calls = CALLS, warm = 1000;
async function viaRaw() {
  const answer = await raw.postMessage("ping");
  if (answer !== "ping") throw new Error(`the raw reply was ${JSON.stringify(answer)}`);
}
async function viaBridge() {
  const answer = await bridge.invoke("ping", {});
  if (answer !== "pong") throw new Error(`ping answered ${JSON.stringify(answer)}`);
}
try {
  for (let i = 0; i < warm; i += 1) await viaRaw();
  for (let i = 0; i < warm; i += 1) await viaBridge();
  for (let p = 0; p < pairs; p += 1) {
    const order = p % 2 === 0 ? [viaRaw, viaBridge] : [viaBridge, viaRaw];
    for (const [k, side] of order.entries()) {
      await block.postMessage(2 * p + k);
      for (let i = 0; i < calls; i += 1) await side();
    }
  }
  await bridge.invoke("report", {});
} catch (error) {
  await bridge.invoke("report", { failure: String(error && error.message ? error.message : error) });
}
</script></body></html>)HTML";

enum class Side { Raw, Bridge };

struct Block {
  int id;
  Side side = Side::Raw;
  Clock::time_point first = {};
  Clock::time_point last = {};
  int calls = 0;
  bool mixed = false;  // calls of both sides came in it

  double round_trip_us() const {
    return std::chrono::duration<double, std::micro>(last - first).count() / (calls - 1);
  }
};

// The calls as they reach the native side, in the blocks the page names.
class BlockClock {
 public:
  void begin(int block) { blocks_.push_back(Block{block}); }

  void note(Side side) {
    const auto now = Clock::now();
    if (blocks_.empty()) return;  // warming up
    Block& block = blocks_.back();
    if (block.calls == 0) {
      block.side = side;
      block.first = now;
    }
    block.mixed = block.mixed || block.side != side;
    block.last = now;
    block.calls += 1;
  }

  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  std::vector<Block> blocks_;
};

struct Spread {
  double median, low_quartile, high_quartile, low, high;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&values](double share) {
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
  };
  return {at(0.5), at(0.25), at(0.75), values.front(), values.back()};
}

// Every block is a whole one of its side, in the order the page runs them.
std::string check_blocks(const std::vector<Block>& blocks) {
  if (blocks.size() != 2 * kPairs) {
    return fmt::format("{} blocks reached the shell, not {}", blocks.size(), 2 * kPairs);
  }
  for (int i = 0; i < 2 * kPairs; ++i) {
    const Block& block = blocks[i];
    const int pair = i / 2;
    const Side expected = (pair % 2 == 0) == (i % 2 == 0) ? Side::Raw : Side::Bridge;
    if (block.id != i || block.side != expected || block.calls != kCalls || block.mixed) {
      return fmt::format("block {} came as block {} of {} calls on the {} side{}", i, block.id,
                         block.calls, block.side == Side::Raw ? "raw" : "bridge",
                         block.mixed ? ", with calls of the other side among them" : "");
    }
  }
  return {};
}

int report(const std::vector<Block>& blocks, const json::object& args) {
  if (const auto* failure = args.if_contains("failure")) {
    std::printf("shell: the benchmark failed: %s\n", json::serialize(*failure).c_str());
    return 1;
  }
  if (const std::string fault = check_blocks(blocks); !fault.empty()) {
    std::printf("shell: the benchmark failed: %s\n", fault.c_str());
    return 1;
  }
  std::vector<double> raw, bridged, ratios;
  for (int p = 0; p < kPairs; ++p) {
    const Block& a = blocks[2 * p];
    const Block& b = blocks[2 * p + 1];
    const double raw_us = (a.side == Side::Raw ? a : b).round_trip_us();
    const double bridge_us = (a.side == Side::Bridge ? a : b).round_trip_us();
    raw.push_back(raw_us);
    bridged.push_back(bridge_us);
    ratios.push_back(bridge_us / raw_us);
  }
  const Spread r = spread_of(raw), g = spread_of(bridged), q = spread_of(ratios);
  std::printf("%d pairs of alternating blocks of %d calls, timed natively; every answer checked\n",
              kPairs, kCalls);
  std::printf("median (quartiles; smallest-largest)\n");
  std::printf("raw WebKit reply round trip: %7.1f us (%.1f-%.1f; %.1f-%.1f)\n", r.median,
              r.low_quartile, r.high_quartile, r.low, r.high);
  std::printf("page bridge round trip:      %7.1f us (%.1f-%.1f; %.1f-%.1f)\n", g.median,
              g.low_quartile, g.high_quartile, g.low, g.high);
  std::printf(
      "shell: bridge round trip %.3fx raw WebKit (quartiles %.3f-%.3f, range %.2f-%.2f; goal <= "
      "%.1f: %s)\n",
      q.median, q.low_quartile, q.high_quartile, q.low, q.high, kGoal,
      q.median <= kGoal ? "met" : "NOT met");
  return 0;
}

// The raw side answers with the value that came.
gboolean on_raw(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer data) {
  static_cast<BlockClock*>(data)->note(Side::Raw);
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_block(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer data) {
  static_cast<BlockClock*>(data)->begin(jsc_value_to_int32(value));
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

gboolean on_time_limit(gpointer) {
  std::printf("shell: the benchmark failed: the page did not finish within %d s\n",
              kTimeLimitSeconds);
  std::fflush(stdout);
  std::_Exit(1);
}

bool dispatch(BlockClock& clock, shell::App& app, shell::Invocation call) {
  if (call.command == "ping") {
    clock.note(Side::Bridge);
    call.responder.resolve(json::value("pong"));
    return true;
  }
  if (call.command != "report") return false;
  const int status = report(clock.blocks(), call.args);
  std::fflush(stdout);
  call.responder.resolve(nullptr);
  app.exit(status);
  return true;
}

std::string page_text() {
  std::string page(kPage);
  const auto put = [&page](std::string_view name, int value) {
    page.replace(page.find(name), name.size(), std::to_string(value));
  };
  put("PAIRS", kPairs);
  put("CALLS", kCalls);
  return page;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  auto built = context::asset_build::build({{"/index.html", page_text()}});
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
  BlockClock clock;
  shell::gtk::GtkApp* gtk_app = app->get();
  (*app)->set_hooks({
      .setup = [gtk_app, &clock](shell::App&) -> error::Result<void> {
        WebKitUserContentManager* content =
            webkit_web_view_get_user_content_manager(gtk_app->web_view("main"));
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(&on_raw),
                         &clock);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "block",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::block",
                         G_CALLBACK(&on_block), &clock);
        // A call that is never answered would stop the page for good.
        g_timeout_add_seconds(kTimeLimitSeconds, &on_time_limit, nullptr);
        return error::ok();
      },
      .command = [&clock](shell::App& app,
                          shell::Invocation call) { return dispatch(clock, app, std::move(call)); },
      .run_event = [](shell::App&, const shell::RunEvent&) {},
  });
  (*app)->run();
}
