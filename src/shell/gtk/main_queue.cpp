#include "shell/gtk/main_queue.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace shell::gtk {

void MainQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  if (scheduled_) return;
  scheduled_ = true;
  // The queue lives as long as the app, so the source never outlives it.
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* raw) {
  auto* self = static_cast<MainQueue*>(raw);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->work_);
    self->scheduled_ = false;
  }
  for (auto& work : batch) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "shell: posted work failed: %s\n", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
