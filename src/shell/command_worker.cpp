/*
 * One mutex guards both the queue and the stop flag; the thread sleeps on the condition variable,
 * takes jobs from the front and runs each with the mutex released, so a job in progress never
 * blocks submit.
 */
#include "shell/command_worker.h"

namespace shell {

CommandWorker::CommandWorker() : m_thread([this] { run(); }) {}

CommandWorker::~CommandWorker()
{
    // Filled under the lock but emptied after the join, so destructors of waiting jobs run without
    // the mutex held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_one();
    m_thread.join();
    // `dropped` goes here, on this thread: what its jobs hold belongs to it.
}

void CommandWorker::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace shell
