/*
 * Records the main thread and runs work on GLib's default main context in three ways: run_on_main
 * waits for the result, while post_to_main and queue_on_main return at once. WorkPool runs jobs on
 * detached threads and caps how many jobs of one key run at the same time. set_main_thread must
 * run on the main thread before on_main_thread and run_on_main can tell threads apart.
 */
#include "threads.h"

#include <glib.h>

#include <future>
#include <thread>

#include "desktop/app.h"

namespace desktop {

namespace {
std::thread::id g_main_thread;
}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

namespace detail {

void set_main_thread() { g_main_thread = std::this_thread::get_id(); }

// On the main thread fn runs inline, since waiting for the main loop there would block forever.
// Elsewhere the caller blocks until fn has run on the main context, and an exception from fn is
// rethrown here through the future.
void run_on_main(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // Lives on the caller's stack; this is sound only because fut.get() waits until the main-context
  // callback has finished with it.
  struct Call {
    const std::function<void()>* fn;
    std::promise<void> done;
  } call{&fn, {}};
  auto fut = call.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        try {
          (*c->fn)();
          c->done.set_value();
        } catch (...) {
          c->done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      &call);
  fut.get();
}

// g_main_context_invoke_full runs fn right away when the calling thread owns the default context,
// and queues it otherwise; the destroy notify frees the boxed copy either way.
void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Unlike post_to_main, fn always goes through an idle source, so it never runs inside the calling
// code, even on the main thread.
void queue_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void WorkPool::post(std::string_view key, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  Queue& q = queues_[std::string(key)];
  // A key already running per_key_ jobs parks new ones in its own FIFO waiting list, while jobs of
  // other keys proceed.
  if (q.running >= per_key_) {
    q.waiting.push_back(std::move(job));
    return;
  }
  ++q.running;
  runnable_.push_back({std::string(key), std::move(job)});
  // An idle thread already woken for an earlier job is not free for this one: a burst of posts
  // (twenty sends, then a quick command) must not leave the last job behind a blocking one.
  if (runnable_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { work(); }).detach();  // lives as long as the process
  }
  cv_.notify_one();
}

// Threads loop forever; idle_ counts threads blocked in wait, which post uses to decide whether to
// start another thread.
void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return !runnable_.empty(); });
    --idle_;
    Job job = std::move(runnable_.front());
    runnable_.pop_front();
    lock.unlock();
    try {
      job.run();
    } catch (...) {
      g_warning("bridge: a command job failed outside its handler");
    }
    lock.lock();
    Queue& q = queues_[job.key];
    if (!q.waiting.empty()) {
      // A finished job hands its slot to the next waiting job of the same key, so running stays
      // the same and that key's jobs start in post order.
      runnable_.push_back({job.key, std::move(q.waiting.front())});
      q.waiting.pop_front();
    } else {
      --q.running;
    }
  }
}

}  // namespace detail
}  // namespace desktop
