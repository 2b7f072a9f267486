#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace vault {

// Applies `work(items[i])` to every item and answers the results in the items' order. Many items
// are split into contiguous slices worked on by up to `max_threads` threads at once (the calling
// thread takes the first slice), for work that mostly waits on the file system or on a child
// process. `make_worker()` gives each slice its own worker, so a worker may keep state unshared.
template <class Item, class MakeWorker>
auto map_in_order(const std::vector<Item>& items, std::size_t items_per_thread,
                  std::size_t max_threads, MakeWorker make_worker) {
  using Worker = decltype(make_worker());
  using Out = decltype(std::declval<Worker&>()(items.front()));
  const std::size_t threads_wanted =
      std::clamp<std::size_t>(items.size() / std::max<std::size_t>(items_per_thread, 1) + 1, 1,
                              std::max<std::size_t>(max_threads, 1));
  const std::size_t slice =
      std::max<std::size_t>((items.size() + threads_wanted - 1) / threads_wanted, 1);
  std::vector<std::optional<Out>> slots(items.size());
  const auto work_slice = [&](std::size_t begin, std::size_t end) {
    auto worker = make_worker();
    for (std::size_t i = begin; i < end; ++i) slots[i].emplace(worker(items[i]));
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t begin = slice; begin < items.size(); begin += slice) {
      const std::size_t end = std::min(begin + slice, items.size());
      try {
        threads.emplace_back(work_slice, begin, end);
      } catch (const std::system_error&) {
        work_slice(begin, end);  // no thread to spare: this one does it
      }
    }
    work_slice(0, std::min(slice, items.size()));
  }
  std::vector<Out> ordered;
  ordered.reserve(slots.size());
  for (auto& slot : slots) ordered.push_back(std::move(*slot));
  return ordered;
}

}  // namespace vault
