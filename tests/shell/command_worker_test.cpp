/*
 * Checks the order, the thread and the shutdown of a worker that runs submitted jobs one after
 * another. Promises and futures mark the points where the test and the worker must meet, and the
 * inner blocks decide when the worker's destructor runs.
 */
#include "shell/command_worker.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(CommandWorker, RunsJobsInOrderOffTheCallingThread)
{
    std::vector<int> order;
    std::promise<std::thread::id> ran_on;
    std::promise<void> done;
    {
        shell::CommandWorker worker;
        worker.submit([&] { ran_on.set_value(std::this_thread::get_id()); });
        for (int i = 0; i < 100; ++i)
            worker.submit([&order, i] { order.push_back(i); });
        worker.submit([&] { done.set_value(); });
        // Waiting here is needed because closing drops jobs that have not started. It also makes
        // the unlocked vector readable afterwards.
        done.get_future().wait();
    }
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(CommandWorker, ClosingFinishesTheRunningJobAndDropsTheWaitingOnesHere)
{
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    std::atomic<bool> waiting_ran{false};
    // What a dropped job holds is released on the thread that closes the worker.
    struct Witness {
        std::thread::id* released_on;
        ~Witness() { *released_on = std::this_thread::get_id(); }
    };
    std::thread::id released_on;
    {
        shell::CommandWorker worker;
        worker.submit([&] {
            started.set_value();
            release.get_future().wait();
            finished = true;
        });
        auto witness = std::make_shared<Witness>(&released_on);
        worker.submit([&waiting_ran, witness] { waiting_ran = true; });
        // The waiting job now holds the last reference, so the witness records the thread that
        // destroys the job.
        witness.reset();
        EXPECT_EQ(released_on, std::thread::id()) << "the waiting job still holds it";
        // Without this wait the first job might itself be dropped before it starts.
        started.get_future().wait();
        // The destructor blocks until the running job ends, so another thread has to release it.
        std::thread([&] { release.set_value(); }).detach();
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(waiting_ran);
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

}  // namespace
