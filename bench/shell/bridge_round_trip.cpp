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
// block the page names it in a message of its own, outside the block's time.
//
// Then a large answer: `list_doc_entries` over vaults of 10,000 and 100,000 documents of about
// 1 KiB (with text outside ASCII in every one), answered by the program's own listing on a thread
// of its own as the command does, timed in the page from the call to the parsed entries, beside
// that listing's own time in the same call (the anchor), goal <= 1.5 x. The page checks every
// answer's count and one document's text. The vaults are made once and kept in the temporary
// folder for later runs. Needs a display; see run.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>
#include <boost/json.hpp>

#include "context/asset_gen/asset_build.hpp"
#include "process/live_groups.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "vault/listing.hpp"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.2;
constexpr int kPairs = 101;
constexpr int kCalls = 200;
constexpr int kTimeLimitSeconds = 600;
constexpr double kListingGoal = 1.5;
struct ListingSize {
  int documents;
  int rounds;
};
constexpr ListingSize kListings[] = {{10'000, 9}, {100'000, 5}};
// The document whose text the page sends back to be checked.
constexpr int kSampleDocument = 4321;

// Blocks 2p and 2p+1 are pair p, the side that goes first taking turns; the warm-up calls come
// before any block is named.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><title>bridge round trip</title></head><body><script type="module">
const bridge = window.__QUEVRA__;
const raw = window.webkit.messageHandlers.raw;
const block = window.webkit.messageHandlers.block;
const form = window.webkit.messageHandlers.form;
const pairs = PAIRS, calls = CALLS, warm = 1000;
const listingSizes = LISTINGS;
const formKinds = FORMS, formRounds = FORM_ROUNDS;
async function viaRaw() {
  const answer = await raw.postMessage("ping");
  if (answer !== "ping") throw new Error(`the raw reply was ${JSON.stringify(answer)}`);
}
async function viaBridge() {
  const answer = await bridge.invoke("ping", {});
  if (answer !== "pong") throw new Error(`ping answered ${JSON.stringify(answer)}`);
}
async function listing(documents) {
  const start = performance.now();
  const entries = await bridge.invoke("list_doc_entries", { vaultName: `docs-${documents}` });
  const ms = performance.now() - start;
  if (!Array.isArray(entries) || entries.length !== documents) {
    throw new Error(`list_doc_entries answered ${Array.isArray(entries) ? entries.length : typeof entries} entries, not ${documents}`);
  }
  const sample = entries.find((entry) => entry.path === SAMPLE_PATH);
  return { documents, ms, sample: sample ? sample.body : null };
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
  const listings = [];
  for (const [documents, rounds] of listingSizes) {
    for (let r = 0; r < rounds; r += 1) listings.push(await listing(documents));
  }
  // The same answers in each form the engine can be handed them, taking turns.
  for (const [documents] of listingSizes) {
    for (let r = 0; r < formRounds; r += 1) {
      for (let k = 0; k < formKinds.length; k += 1) {
        const kind = formKinds[(r + k) % formKinds.length];
        let whole;
        const chunked = new Promise((resolve) => { whole = resolve; });
        const parts = [];
        let count = 0;
        window.__chunk = (part, n, items) => { if (items) part = items[0].a; parts.push(part); count += part.length; if (count === documents) whole(parts.flat()); };
        const answer = await form.postMessage([documents, kind]);
        const value = typeof answer === "string" ? JSON.parse(answer) : answer ?? await chunked;
        if (!Array.isArray(value) || value.length !== documents) {
          throw new Error(`the ${kind} form of ${documents} documents came as ${typeof value}`);
        }
        await form.postMessage("parsed");
      }
    }
  }
  await bridge.invoke("report", { listings });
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

// About 1 KiB of Markdown, mostly ASCII prose with a line outside ASCII as real notes have it
// (accents, a dash, Japanese, and a character beyond the 16-bit range).
std::string document_text(int index) {
  std::string text =
      fmt::format("# Note {}\n\nÜber die Grenze — 日本語のメモ, a naïve café ✓ 😀\n\n", index);
  while (text.size() < 1000) {
    text += fmt::format("A line of note {}, long enough to look like the prose of a real note.\n",
                        index);
  }
  return text;
}

std::string document_path(int index) {
  return fmt::format("docs/area-{}/note-{}.md", index % 100, index);
}

std::string listing_vault(int documents) {
  return fmt::format("docs-{}", documents);
}

// A vault of `documents` documents under `data`'s vaults, in git's index; made once.
bool make_listing_vault(const std::filesystem::path& data, int documents) {
  namespace fs = std::filesystem;
  const fs::path vault = data / "vaults" / listing_vault(documents);
  const fs::path made = data / "vaults" / (listing_vault(documents) + ".made-2");
  if (fs::exists(made)) return true;
  std::printf("making a vault of %d documents (kept for later runs)\n", documents);
  std::fflush(stdout);
  fs::remove_all(vault);
  for (int i = 0; i < documents; ++i) {
    const fs::path file = vault / document_path(i);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << document_text(i);
  }
  const std::string git =
      fmt::format("git -C '{0}' init -q && git -C '{0}' add -A", vault.string());
  if (std::system(git.c_str()) != 0) return false;
  std::ofstream(made) << documents;
  return true;
}

// Answers `list_doc_entries` as the command does, on a thread of its own with the program's
// listing, and keeps each listing's own time.
class Lister {
 public:
  explicit Lister(std::filesystem::path data) : data_(std::move(data)) {}

  void list(const shell::Invocation& call) {
    const auto* name = call.args.if_contains("vaultName");
    std::string vault_name = name && name->is_string() ? std::string(name->get_string()) : "";
    threads_.emplace_back([this, responder = call.responder, vault_name] {
      const auto start = Clock::now();
      auto text =
          vault::list_doc_entries_json_blocking(vault::AppDataDir(data_), vault_name, groups_);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!text) {
        responder.reject(json::value(text.error().display()));
        return;
      }
      {
        std::lock_guard lock(mutex_);
        times_.push_back(ms);
        bytes_.push_back(text->size());
      }
      responder.resolve(std::move(*text));
    });
  }

  std::vector<double> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

  std::vector<std::size_t> bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  std::filesystem::path data_;
  std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
  mutable std::mutex mutex_;
  std::vector<double> times_;
  std::vector<std::size_t> bytes_;
  std::vector<std::jthread> threads_;
};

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

// The forms a large answer can be handed to the engine in: the listing's UTF-8 text as a C
// string (the engine converts it and keeps it at two bytes a character), the same JSON in ASCII
// alone handed over as bytes (one byte a character), the value the engine parses itself, and
// the entries in scripts of about 1 MiB each, either a bare call with the entries (which the
// engine reads as JSON) or guarded as the channel's messages are, which the page gathers.
constexpr const char* kForms[] = {"UTF-8 text", "ASCII text", "parsed value",
                                  "1 MiB scripts, a bare call",
                                  "1 MiB scripts, as channel messages"};
constexpr std::size_t kChunkBytes = 1 << 20;

// The elements of a JSON array in arrays of about `bytes` each.
std::vector<std::string> array_chunks(std::string_view array, std::size_t bytes) {
  std::vector<std::string> chunks;
  std::size_t begin = 1;  // after "["
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 1; i + 1 < array.size(); ++i) {
    const char c = array[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '{' || c == '[')
      ++depth;
    else if (c == '}' || c == ']')
      --depth;
    else if (c == ',' && depth == 0 && i - begin >= bytes) {
      chunks.push_back(fmt::format("[{}]", array.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  chunks.push_back(fmt::format("[{}]", array.substr(begin, array.size() - 1 - begin)));
  return chunks;
}
constexpr int kFormRounds = 3;

// Times each form natively from the handing over of the answer to the page's word that it holds
// the parsed entries.
class FormClock {
 public:
  void add(int documents, std::string utf8) {
    std::string ascii;
    ascii.reserve(utf8.size() + utf8.size() / 2);
    shell::gtk::append_ascii_json(ascii, utf8);
    texts_[documents] = {std::move(utf8), std::move(ascii)};
  }

  void set_view(WebKitWebView* view) { view_ = view; }

  JSCValue* start(JSCContext* context, int documents, std::string_view form) {
    const auto& [utf8, ascii] = texts_.at(documents);
    current_ = {documents, std::string(form)};
    started_ = Clock::now();
    if (form == kForms[3] || form == kForms[4]) {
      for (const auto& chunk : array_chunks(ascii, kChunkBytes)) {
        const std::string script =
            form == kForms[3] ? "__chunk(" + chunk + ")"
                              : "window.__chunk&&window.__chunk(\"n\",1,[{\"a\":" + chunk + "}])";
        webkit_web_view_evaluate_javascript(view_, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
      return jsc_value_new_null(context);
    }
    if (form == kForms[0]) return jsc_value_new_string(context, utf8.c_str());
    if (form == kForms[1]) {
      GBytes* bytes = g_bytes_new_static(ascii.data(), ascii.size());
      JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return value;
    }
    return jsc_value_new_from_json(context, utf8.c_str());
  }

  void parsed() {
    times_[current_].push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - started_).count());
  }

  // The median of each form for `documents`, in the order of kForms.
  std::vector<double> medians(int documents) const {
    std::vector<double> out;
    for (const char* form : kForms) {
      const auto found = times_.find({documents, form});
      out.push_back(found == times_.end() ? 0 : spread_of(found->second).median);
    }
    return out;
  }

 private:
  std::map<int, std::pair<std::string, std::string>> texts_;
  std::map<std::pair<int, std::string>, std::vector<double>> times_;
  std::pair<int, std::string> current_;
  Clock::time_point started_;
  WebKitWebView* view_ = nullptr;
};

struct ListingFigures {
  int documents;
  double page_ms, listing_ms, ratio, low, high, megabytes;
};

// Each listing of the page beside the program's own listing in the same call.
std::string listing_figures(const json::object& args, const Lister& lister,
                            std::vector<ListingFigures>& out) {
  const auto* listings = args.if_contains("listings");
  const auto times = lister.times();
  const auto bytes = lister.bytes();
  if (!listings || !listings->is_array() || listings->as_array().size() != times.size()) {
    return fmt::format("{} listings reached the page's report for {} made",
                       listings && listings->is_array() ? listings->as_array().size() : 0,
                       times.size());
  }
  const auto& all = listings->as_array();
  const std::string sample = document_text(kSampleDocument);
  std::size_t next = 0;
  for (const auto& size : kListings) {
    std::vector<double> page, native, ratios;
    for (int r = 0; r < size.rounds; ++r, ++next) {
      const auto& listing = all[next].as_object();
      if (listing.at("documents").to_number<int>() != size.documents) {
        return fmt::format("listing {} was of {} documents", next,
                           json::serialize(listing.at("documents")));
      }
      if (listing.at("sample") != json::value(sample)) {
        return fmt::format("the text of {} came back as {}", document_path(kSampleDocument),
                           json::serialize(listing.at("sample")).substr(0, 300));
      }
      page.push_back(listing.at("ms").to_number<double>());
      native.push_back(times[next]);
      ratios.push_back(page.back() / native.back());
    }
    const Spread p = spread_of(page), n = spread_of(native), q = spread_of(ratios);
    out.push_back({size.documents, p.median, n.median, q.median, q.low, q.high,
                   static_cast<double>(bytes[next - 1]) / 1e6});
  }
  return {};
}

int report(const std::vector<Block>& blocks, const Lister& lister, const FormClock& forms,
           const json::object& args) {
  if (const auto* failure = args.if_contains("failure")) {
    std::printf("shell: the benchmark failed: %s\n", json::serialize(*failure).c_str());
    return 1;
  }
  if (const std::string fault = check_blocks(blocks); !fault.empty()) {
    std::printf("shell: the benchmark failed: %s\n", fault.c_str());
    return 1;
  }
  std::vector<ListingFigures> listings;
  if (const std::string fault = listing_figures(args, lister, listings); !fault.empty()) {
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
  bool listings_met = true;
  std::string listing_line;
  for (const auto& l : listings) {
    std::printf(
        "list_doc_entries, %d documents (%.1f MB of JSON), call to parsed entries in the page: "
        "%.0f ms; the program's own listing in the same call: %.0f ms; ratio %.2f (%.2f-%.2f)\n",
        l.documents, l.megabytes, l.page_ms, l.listing_ms, l.ratio, l.low, l.high);
    const auto form_ms = forms.medians(l.documents);
    std::printf("  the same answer from the shell to parsed entries in the page, by form:");
    for (std::size_t i = 0; i < form_ms.size(); ++i) {
      std::printf("%s %s %.0f ms (%.2fx the listing)", i ? "," : "", kForms[i], form_ms[i],
                  form_ms[i] / l.listing_ms);
    }
    std::printf("\n");
    listings_met = listings_met && l.ratio <= kListingGoal;
    listing_line +=
        fmt::format(", list_doc_entries of {} documents {:.2f}x its listing", l.documents, l.ratio);
  }
  std::printf(
      "shell: bridge round trip %.3fx raw WebKit (quartiles %.3f-%.3f, range %.2f-%.2f; goal <= "
      "%.1f: %s)%s (goal <= %.1f: %s)\n",
      q.median, q.low_quartile, q.high_quartile, q.low, q.high, kGoal,
      q.median <= kGoal ? "met" : "NOT met", listing_line.c_str(), kListingGoal,
      listings_met ? "met" : "NOT met");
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

gboolean on_form(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto& forms = *static_cast<FormClock*>(data);
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer;
  if (jsc_value_is_string(value)) {
    forms.parsed();
    answer = jsc_value_new_null(context);
  } else {
    JSCValue* documents = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* form = jsc_value_object_get_property_at_index(value, 1);
    gchar* form_name = jsc_value_to_string(form);
    answer = forms.start(context, jsc_value_to_int32(documents), form_name);
    g_free(form_name);
    g_object_unref(form);
    g_object_unref(documents);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

bool dispatch(BlockClock& clock, Lister& lister, const FormClock& forms, shell::App& app,
              shell::Invocation call) {
  if (call.command == "ping") {
    clock.note(Side::Bridge);
    call.responder.resolve(json::value("pong"));
    return true;
  }
  if (call.command == "list_doc_entries") {
    lister.list(call);
    return true;
  }
  if (call.command != "report") return false;
  const int status = report(clock.blocks(), lister, forms, call.args);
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
  std::string sizes = "[";
  for (const auto& size : kListings) {
    sizes += fmt::format("{}[{},{}]", sizes.size() > 1 ? "," : "", size.documents, size.rounds);
  }
  const auto replace = [&page](std::string_view name, const std::string& text) {
    page.replace(page.find(name), name.size(), text);
  };
  replace("LISTINGS", sizes + "]");
  replace("SAMPLE_PATH", json::serialize(json::value(document_path(kSampleDocument))));
  std::string forms = "[";
  for (const char* form : kForms) {
    forms += fmt::format("{}\"{}\"", forms.size() > 1 ? "," : "", form);
  }
  replace("FORMS", forms + "]");
  put("FORM_ROUNDS", kFormRounds);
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
  FormClock forms;
  const auto live_groups = std::make_shared<process::LiveGroups>();
  for (const auto& size : kListings) {
    if (!make_listing_vault(data_dir, size.documents)) return 1;
    auto text = vault::list_doc_entries_json_blocking(vault::AppDataDir(data_dir),
                                                      listing_vault(size.documents), live_groups);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().display().c_str());
      return 1;
    }
    forms.add(size.documents, std::move(*text).joined());
  }
  auto app = shell::gtk::GtkApp::create(std::make_shared<runtime::Runtime>(), data_dir, options);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().display().c_str());
    return 1;
  }
  BlockClock clock;
  Lister lister(data_dir);
  shell::gtk::GtkApp* gtk_app = app->get();
  (*app)->set_hooks({
      .setup = [gtk_app, &clock, &forms](shell::App&) -> error::Result<void> {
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
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "form",
                                                                               nullptr);
        forms.set_view(gtk_app->web_view("main"));
        g_signal_connect(content, "script-message-with-reply-received::form", G_CALLBACK(&on_form),
                         &forms);
        // A call that is never answered would stop the page for good.
        g_timeout_add_seconds(kTimeLimitSeconds, &on_time_limit, nullptr);
        return error::ok();
      },
      .command =
          [&clock, &lister, &forms](shell::App& app, shell::Invocation call) {
            return dispatch(clock, lister, forms, app, std::move(call));
          },
      .run_event = [](shell::App&, const shell::RunEvent&) {},
  });
  (*app)->run();
}
