#include "system/work_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

namespace lumiscribe::system {
namespace {

TEST(WorkQueue, ASingleThreadRunsTheWorkInOrder) {
  std::vector<int> order;
  std::set<std::thread::id> threads;
  {
    WorkQueue queue(1);
    for (int i = 0; i < 50; ++i) {
      queue.push([&, i] {
        order.push_back(i);  // one thread only: no lock needed, as for the database
        threads.insert(std::this_thread::get_id());
      });
    }
  }  // the destructor runs what is still queued
  ASSERT_EQ(order.size(), 50U);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(threads.size(), 1U);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);
}

TEST(WorkQueue, UnlimitedQueuesNeverLetALongTaskHoldUpTheNext) {
  // The first task waits for the second: with a bounded pool of one this would never end.
  WorkQueue queue(WorkQueue::kUnlimited);
  std::promise<void> second_ran;
  auto second = second_ran.get_future();
  std::promise<bool> first_done;
  auto first = first_done.get_future();
  queue.push([&] { first_done.set_value(second.wait_for(std::chrono::seconds(20)) == std::future_status::ready); });
  queue.push([&] { second_ran.set_value(); });
  EXPECT_TRUE(first.get());
}

}  // namespace
}  // namespace lumiscribe::system
