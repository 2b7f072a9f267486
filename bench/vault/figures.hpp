#pragma once

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Timings and what the benchmark makes of them: the median of a set of samples and its spread
// (smallest to largest), never the single fastest sample.
namespace bench {

using Clock = std::chrono::steady_clock;

inline double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return elapsed_ms(start);
}

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline Spread spread_of(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

// Per-round ratios of two series measured in turns, so that each ratio compares work done under
// the same load of the machine.
inline std::vector<double> ratios(const std::vector<double>& ours,
                                  const std::vector<double>& theirs) {
  std::vector<double> out;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    out.push_back(ours[i] / theirs[i]);
  }
  return out;
}

inline std::string ms_text(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%7.1f ms (%.1f-%.1f)", s.median, s.low, s.high);
  return text;
}

inline std::string ratio_text(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f (spread %.2f-%.2f)", s.median, s.low, s.high);
  return text;
}

// Milliseconds from the moment `count` threads are let go at once until the last has done `work`.
inline double all_at_once(int count, const std::function<void()>& work) {
  Clock::time_point start;
  std::barrier ready(count + 1, [&]() noexcept { start = Clock::now(); });
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&] {
        ready.arrive_and_wait();
        work();
      });
    }
    ready.arrive_and_wait();
  }
  return elapsed_ms(start);
}

// Two series taken in turns, printed with the per-round ratio and the goal; answers the median
// ratio.
inline double report_against(const char* what, const char* anchor, const std::vector<double>& ours,
                             const std::vector<double>& theirs, double goal) {
  const auto ratio = spread_of(ratios(ours, theirs));
  std::printf("%s, %zu rounds\n", what, ours.size());
  std::printf("  ours    %s\n", ms_text(spread_of(ours)).c_str());
  std::printf("  anchor  %s  (%s)\n", ms_text(spread_of(theirs)).c_str(), anchor);
  std::printf("  ratio   %s  goal <= %.2f %s\n", ratio_text(ratio).c_str(), goal,
              ratio.median <= goal ? "met" : "NOT met");
  return ratio.median;
}

}  // namespace bench
