// Runs the page's commands one after another on a thread of their own, so that a long command
// (a large document, a slow disk) never freezes the window. Jobs run in the order they came;
// a job hands its answer back to the main loop itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell {

class CommandWorker {
public:
    CommandWorker();
    // Lets the running job finish and drops the waiting ones (on the calling thread).
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void submit(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace shell
