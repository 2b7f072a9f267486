#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace vault {

// Applies `work(slice)` to contiguous slices of the items and answers the results in the
// slices' order. Many items are split into up to `max_threads` slices worked on at once (the
// calling thread takes the first), for work that mostly waits on the file system or on a child
// process; few items make one slice.
template <class Item, class Work>
auto map_slices_in_order(const std::vector<Item>& items, std::size_t items_per_thread,
                         std::size_t max_threads, Work work) {
  using Out = decltype(work(std::span<const Item>()));
  const std::size_t threads_wanted =
      std::clamp<std::size_t>(items.size() / std::max<std::size_t>(items_per_thread, 1) + 1, 1,
                              std::max<std::size_t>(max_threads, 1));
  const std::size_t slice =
      std::max<std::size_t>((items.size() + threads_wanted - 1) / threads_wanted, 1);
  std::vector<std::optional<Out>> slots(
      std::max<std::size_t>((items.size() + slice - 1) / slice, 1));
  const auto work_slice = [&](std::size_t index) {
    const std::size_t begin = std::min(index * slice, items.size());
    const std::size_t end = std::min(begin + slice, items.size());
    slots[index].emplace(work(std::span<const Item>(items).subspan(begin, end - begin)));
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t index = 1; index < slots.size(); ++index) {
      try {
        threads.emplace_back(work_slice, index);
      } catch (const std::system_error&) {
        work_slice(index);  // no thread to spare: this one does it
      }
    }
    work_slice(0);
  }
  std::vector<Out> ordered;
  ordered.reserve(slots.size());
  for (auto& slot : slots) ordered.push_back(std::move(*slot));
  return ordered;
}

// Applies `work(items[i])` to every item and answers the results in the items' order, the items
// split as map_slices_in_order splits them. `make_worker()` gives each slice its own worker, so
// a worker may keep state unshared.
template <class Item, class MakeWorker>
auto map_in_order(const std::vector<Item>& items, std::size_t items_per_thread,
                  std::size_t max_threads, MakeWorker make_worker) {
  using Worker = decltype(make_worker());
  using Out = decltype(std::declval<Worker&>()(items.front()));
  auto slices = map_slices_in_order(items, items_per_thread, max_threads,
                                    [&make_worker](std::span<const Item> slice) {
                                      auto worker = make_worker();
                                      std::vector<Out> outs;
                                      outs.reserve(slice.size());
                                      for (const auto& item : slice) outs.push_back(worker(item));
                                      return outs;
                                    });
  std::vector<Out> ordered;
  ordered.reserve(items.size());
  for (auto& outs : slices) {
    for (auto& out : outs) ordered.push_back(std::move(out));
  }
  return ordered;
}

// Applies `work(item)` to every item on up to `max_threads` threads at once (the calling thread
// among them), each taking the next item no thread has taken yet, and answers the results in the
// items' order. Unlike fixed slices, an item that takes long holds only its own thread, never the
// items behind it.
template <class Item, class Work>
auto map_each_in_order(const std::vector<Item>& items, std::size_t max_threads, Work work) {
  using Out = decltype(work(items.front()));
  std::vector<std::optional<Out>> slots(items.size());
  std::atomic<std::size_t> next{0};
  const auto take_items = [&] {
    for (std::size_t index = next++; index < items.size(); index = next++)
      slots[index].emplace(work(items[index]));
  };
  {
    std::vector<std::jthread> threads;
    const std::size_t helpers = std::min(std::max<std::size_t>(max_threads, 1), items.size());
    for (std::size_t started = 1; started < helpers; ++started) {
      try {
        threads.emplace_back(take_items);
      } catch (const std::system_error&) {
        break;  // no thread to spare: the others take its items
      }
    }
    take_items();
  }
  std::vector<Out> ordered;
  ordered.reserve(slots.size());
  for (auto& slot : slots) ordered.push_back(std::move(*slot));
  return ordered;
}

}  // namespace vault
