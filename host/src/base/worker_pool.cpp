/*
 * Runs submitted tasks on a fixed set of threads that share one queue under one mutex and
 * condition variable. submit appends a task and wakes one thread. The destructor sets stopping_,
 * wakes every thread and joins them.
 */
#include "base/worker_pool.hpp"

#include "base/fatal.hpp"

namespace vexlor {

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error& e) {
            fatal(std::string("unable to create a worker thread: ") + e.what());
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // A thread returns only once the queue is empty, so a stopping pool still finishes
            // every task already queued before the joins complete.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace vexlor
