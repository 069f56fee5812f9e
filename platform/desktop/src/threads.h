// The main thread's hand-over and the pool that runs the bridge's blocking work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace desktop::detail {

// Marks the calling thread as the one that runs the event loop (see on_main_thread()).
void set_main_thread();
// Runs fn on the main thread and waits; directly when already there. Rethrows what fn throws.
void run_on_main(const std::function<void()>& fn);
// Hands fn to the main thread and returns at once; on the main thread fn runs at once.
void post_to_main(std::function<void()> fn);
// Queues fn for a later turn of the main loop, also when called on the main thread.
void queue_on_main(std::function<void()> fn);

// Runs jobs on threads started as work arrives, up to max_threads. Jobs of one key (a command)
// run at most per_key at a time; the rest wait in that key's own queue, so a command that blocks
// (a stalled server, a slow disk) holds a few threads and never starves the other commands.
class WorkPool {
 public:
  WorkPool(unsigned max_threads, unsigned per_key) : max_threads_(max_threads), per_key_(per_key) {}
  void post(std::string_view key, std::function<void()> job);

 private:
  struct Queue {
    std::deque<std::function<void()>> waiting;
    unsigned running = 0;
  };
  struct Job {
    std::string key;
    std::function<void()> run;
  };
  void work();
  const unsigned max_threads_, per_key_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Queue> queues_;
  std::deque<Job> runnable_;
  unsigned threads_ = 0, idle_ = 0;
};

}  // namespace desktop::detail
