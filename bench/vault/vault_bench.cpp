// What the vault listings add on top of the `git` runs and file reads they are made of. Every
// figure is the median of rounds run in turns with its baselines, with its spread (smallest to
// largest); the ratios are per round. The app reads four at a time, so its baseline is the same
// direct work four at a time; the one-at-a-time figure stands beside it.
//
//   list_vaults over 50 clean vaults, in the library       vs 100 `git` runs        goal <= 1.1
//   list_doc_entries over 2,000 documents of 1 KiB:
//     in the library                                       vs `git ls-files` + reads (shown)
//     through the bridge (the headless app, JSON lines)    vs `git ls-files` + reads goal <= 1.1
//     the first call in a fresh process                    vs a later call          goal <= 1.5
//     resident memory of the app after 100 listings                                 goal <= 40 MiB
//   write_document of 1 KiB and of 1 MiB, in the library  vs write + fsync + rename + folder fsync
//   300 list_documents calls at once through the bridge    vs 300 `git ls-files`    goal <= 1.2
//   write_document of 1 MiB through the bridge             vs a durable plain write goal <= 1.3
//
//   build/release/bench/vault/vault_bench [rounds [fresh processes]]
// QUEVRA_BIN names another program than the one built beside the benchmark.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "bridge_figures.hpp"
#include "direct.hpp"
#include "figures.hpp"
#include "headless_app.hpp"
#include "vault/listing.hpp"
#include "vault/records.hpp"
#include "vault/root.hpp"
#include "writes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr std::size_t kDocuments = 2000;
constexpr std::size_t kEntries = kDocuments + 1;  // and docs/readme.md
constexpr std::size_t kVaults = 50;
constexpr double kListVaultsGoal = 1.1;
constexpr double kBridgeGoal = 1.1;
constexpr double kFirstCallGoal = 1.5;
constexpr double kMemoryGoalMib = 40;
constexpr int kListingsForMemory = 100;

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Environment of this process and of the app: every folder the app uses lies under `home`.
void use_home(const fs::path& home) {
  for (const char* folder : {"data", "config", "cache", "run"})
    fs::create_directories(home / folder);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  std::ofstream(home / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.com\n"
                                       "[init]\n\tdefaultBranch = main\n";
  ::setenv("GIT_CONFIG_GLOBAL", (home / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

void make_vaults(const fs::path& root) {
  for (std::size_t i = 0; i < kVaults; ++i) {
    const auto folder = root / ("vault-" + std::to_string(i));
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "readme.md") << "# Vault " << i << "\n";
    sh("cd '" + folder.string() + "' && git init -q && git add -A && git commit -qm init && " +
       "git remote add origin https://git.example.test/v" + std::to_string(i) + ".git");
  }
  const auto big = root / "vault-0";
  const std::string kilobyte(1023, 'x');
  for (std::size_t i = 0; i < kDocuments; ++i) {
    std::ofstream(big / "docs" / ("doc-" + std::to_string(i) + ".md")) << kilobyte << "\n";
  }
  sh("cd '" + big.string() + "' && git add -A && git commit -qm docs");
}

// An answer counts only when it is the whole listing.
void check_listing(std::string_view line) {
  const auto answer = boost::json::parse(line).as_object();
  const auto* entries = answer.if_contains("ok");
  if (!entries || !entries->is_array() || entries->get_array().size() != kEntries ||
      !entries->get_array().back().as_object().at("body").is_string()) {
    throw std::runtime_error("list_doc_entries answered " + std::string(line.substr(0, 200)));
  }
}

const std::string kListArgs = R"({"vaultName":"vault-0"})";

struct Series {
  std::vector<double> ours, parallel, sequential;
};

// `rounds` rounds of our work and the direct work four at a time and one at a time, in turns;
// `check` looks at our result outside the timings.
Series in_turns(
    int rounds, const std::function<void()>& ours,
    const std::function<void(std::size_t threads)>& direct,
    const std::function<void()>& check = [] {}) {
  Series series;
  for (int i = 0; i < rounds; ++i) {
    series.ours.push_back(time_ms(ours));
    check();
    series.parallel.push_back(time_ms([&] { direct(4); }));
    series.sequential.push_back(time_ms([&] { direct(1); }));
  }
  return series;
}

// Prints a series and answers the median ratio against the direct work four at a time.
double report(const char* what, const Series& s) {
  const auto against_parallel = spread_of(ratios(s.ours, s.parallel));
  const auto against_sequential = spread_of(ratios(s.ours, s.sequential));
  std::printf("%s\n", what);
  std::printf("  ours             %s\n", ms_text(spread_of(s.ours)).c_str());
  std::printf("  direct, 4 at once %s  ratio %s\n", ms_text(spread_of(s.parallel)).c_str(),
              ratio_text(against_parallel).c_str());
  std::printf("  direct, 1 at once %s  ratio %s\n", ms_text(spread_of(s.sequential)).c_str(),
              ratio_text(against_sequential).c_str());
  return against_parallel.median;
}

struct FirstCalls {
  std::vector<double> first, later, ratio;
};

// In each of `processes` fresh apps: the first listing, then the median of five later ones.
FirstCalls first_calls(const fs::path& program, const fs::path& log, int processes) {
  FirstCalls calls;
  for (int p = 0; p < processes; ++p) {
    HeadlessApp app(program, log);
    std::string_view line;  // the app's answer, as the driver holds it
    const double first = time_ms([&] { line = app.call("list_doc_entries", kListArgs); });
    check_listing(line);
    std::vector<double> later;
    for (int i = 0; i < 5; ++i) {
      later.push_back(time_ms([&] { line = app.call("list_doc_entries", kListArgs); }));
      check_listing(line);
    }
    calls.first.push_back(first);
    calls.later.push_back(spread_of(later).median);
    calls.ratio.push_back(first / calls.later.back());
  }
  return calls;
}

double mib(std::int64_t kib) {
  return static_cast<double>(kib) / 1024;
}

// Resident memory of a fresh app before any listing and after 1, 11 and 100 of them.
double memory_after_listings(const fs::path& program, const fs::path& log) {
  HeadlessApp app(program, log);
  const auto start = app.rss_kib();
  std::vector<std::int64_t> after;
  std::vector<double> times;
  for (int i = 1; i <= kListingsForMemory; ++i) {
    std::string_view line;
    times.push_back(time_ms([&] { line = app.call("list_doc_entries", kListArgs); }));
    check_listing(line);
    if (i == 1 || i == 11 || i == kListingsForMemory) after.push_back(app.rss_kib());
  }
  std::printf(
      "resident memory of the app: %.1f MiB at start, %.1f after 1 listing, %.1f after 11, "
      "%.1f after %d (listing %s)\n",
      mib(start), mib(after[0]), mib(after[1]), mib(after[2]), kListingsForMemory,
      ms_text(spread_of(times)).c_str());
  return mib(after[2]);
}

const char* verdict(bool met) {
  return met ? "met" : "NOT met";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int processes = argc > 2 ? std::atoi(argv[2]) : 7;
  const char* bin = std::getenv("QUEVRA_BIN");
  const fs::path program = bin ? fs::path(bin) : fs::path(QUEVRA_DESKTOP);

  char pattern[] = "/tmp/quevra-vault-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path home = pattern;
  use_home(home);
  const fs::path data = home / "data" / "com.quevra.desktop";
  const fs::path root = data / "vaults";
  fs::create_directories(root);
  const fs::path log = home / "app.log";
  const vault::AppDataDir app_data(data);
  const auto groups = std::make_shared<process::LiveGroups>();

  try {
    std::printf("setting up %zu vaults and one of %zu documents; %d rounds, %d fresh processes\n",
                kVaults, kDocuments, rounds, processes);
    make_vaults(root);
    const auto big = root / "vault-0";

    const double list_vaults =
        report("list_vaults, 50 clean vaults (100 git runs), in the library",
               in_turns(
                   rounds,
                   [&] {
                     if (vault::list_vaults_blocking(app_data, groups)->size() != kVaults)
                       throw std::runtime_error("list_vaults");
                   },
                   [&](std::size_t threads) { describe_vaults_direct(root, threads); }));

    const auto direct_entries = [&](std::size_t threads) {
      if (read_doc_entries_direct(big, threads) != kEntries)
        throw std::runtime_error("direct reads");
    };
    report(
        "list_doc_entries, 2,000 documents of 1 KiB, in the library",
        in_turns(
            rounds,
            [&] {
              if (vault::list_doc_entries_blocking(app_data, "vault-0", groups)->size() != kEntries)
                throw std::runtime_error("list_doc_entries");
            },
            direct_entries));

    double bridge = 0;
    {
      HeadlessApp app(program, log);
      for (int i = 0; i < 3; ++i) check_listing(app.call("list_doc_entries", kListArgs));
      std::string_view line;
      const Series series = in_turns(
          rounds, [&] { line = app.call("list_doc_entries", kListArgs); }, direct_entries,
          [&] { check_listing(line); });
      bridge =
          report("list_doc_entries, 2,000 documents of 1 KiB (2.2 MB), through the bridge", series);
    }

    double at_once = 0, large_save = 0;
    {
      HeadlessApp app(program, log);
      at_once = calls_at_once(app, root / "vault-1", rounds);
      large_save = write_document_1mib(app, root / "vault-1", rounds);
    }

    const FirstCalls calls = first_calls(program, log, processes);
    const auto first_ratio = spread_of(calls.ratio);
    std::printf("list_doc_entries, first call in a fresh process (%d processes)\n", processes);
    std::printf("  first call       %s\n", ms_text(spread_of(calls.first)).c_str());
    std::printf("  later calls      %s  ratio %s\n", ms_text(spread_of(calls.later)).c_str(),
                ratio_text(first_ratio).c_str());

    const double memory = memory_after_listings(program, log);

    report_writes(app_data, "vault-0", big, rounds);

    const bool all = list_vaults <= kListVaultsGoal && bridge <= kBridgeGoal &&
                     first_ratio.median <= kFirstCallGoal && memory <= kMemoryGoalMib &&
                     at_once <= kCallsAtOnceGoal && large_save <= kLargeSaveGoal;
    std::printf(
        "vault: list_vaults %.3fx direct (goal <= %.2f %s), list_doc_entries through the bridge "
        "%.3fx direct (goal <= %.2f %s), first call %.3fx a later one (goal <= %.2f %s), "
        "%.1f MiB after %d listings (goal <= %.0f %s), 300 calls at once %.3fx, a 1 MiB save "
        "%.3fx: %s\n",
        list_vaults, kListVaultsGoal, verdict(list_vaults <= kListVaultsGoal), bridge, kBridgeGoal,
        verdict(bridge <= kBridgeGoal), first_ratio.median, kFirstCallGoal,
        verdict(first_ratio.median <= kFirstCallGoal), memory, kListingsForMemory, kMemoryGoalMib,
        verdict(memory <= kMemoryGoalMib), at_once, large_save,
        all ? "all goals met" : "goals NOT all met");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault_bench: %s (the app's standard error is in %s)\n", e.what(),
                 log.c_str());
    return 1;
  }
  fs::remove_all(home);
  return 0;
}
