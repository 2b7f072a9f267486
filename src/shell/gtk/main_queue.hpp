#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace shell::gtk {

// Work for the GTK main thread, posted from any thread and run in the order posted: everything
// queued before a main-loop turn runs in that turn, in one batch.
class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> work);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool scheduled_ = false;
};

}  // namespace shell::gtk
