#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "threads.h"

namespace {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for.
struct Signal {
  std::mutex m;
  std::condition_variable cv;
  bool up = false;
  void raise() {
    std::lock_guard g(m);
    up = true;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, limit, [&] { return up; });
  }
};

// Jobs posted back to back while a thread sits idle: the first blocks, the second must still run.
// The idle thread is woken for the first one only, so the second needs a thread of its own.
TEST(WorkPool, AJobPostedRightAfterABlockingOneRunsMeanwhile) {
  auto pool = std::make_unique<desktop::detail::WorkPool>(8, 4);
  for (int round = 0; round < 20; ++round) {
    // shared with the jobs, which may still be on their way out when the round ends
    auto warm = std::make_shared<Signal>(), release = std::make_shared<Signal>(), quick = std::make_shared<Signal>();
    pool->post("warm", [warm] { warm->raise(); });
    ASSERT_TRUE(warm->wait(10s));
    std::this_thread::sleep_for(1ms);  // lets the warm thread go idle, where the fault showed
    pool->post("send", [release] { release->wait(30s); });
    pool->post("name", [quick] { quick->raise(); });
    const bool ran = quick->wait(10s);
    release->raise();
    ASSERT_TRUE(ran) << "round " << round << ": the quick job waited for the blocking one";
  }
  pool.release();  // its threads live as long as the process
}

}  // namespace
