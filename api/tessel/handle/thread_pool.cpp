/*
 * Splits a call's task indices into interleaved shares, one for the caller and one per helper
 * thread. Each call is published under the mutex as a new generation, which sleeping workers
 * compare with the last they saw. Calls must not overlap, since they share one set of fields.
 */
#include "api/tessel/handle/thread_pool.h"

#include <system_error>

namespace Vexa::Tessel {

ThreadPool::~ThreadPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so a worker about to sleep cannot miss it.
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void ThreadPool::runShare(unsigned share) {
    for (unsigned i = share; i < taskCount; i += shares) current(context, i);
}

void ThreadPool::runErased(unsigned count, Erased task, void* context_) {
    if (count == 0) return;
    while (workers.size() + 1 < count) {
        try {
            workers.emplace_back(&ThreadPool::work, this, static_cast<unsigned>(workers.size()),
                                 generation);
        } catch (const std::system_error&) {
            break;  // no more threads: those there are take the rest
        }
    }
    // With count 5 and two workers, shares is 3: the caller runs 0 and 3, the workers 1, 4 and 2.
    const unsigned helpers = std::min<unsigned>(count - 1, static_cast<unsigned>(workers.size()));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        current = task;
        context = context_;
        taskCount = count;
        shares = helpers + 1;
        pending = helpers;
        ++generation;
    }
    wake.notify_all();
    runShare(0);
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return pending == 0; });
}

void ThreadPool::work(unsigned worker, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        // Skipped workers are not counted in pending, so they must not decrement it.
        if (worker + 1 >= shares) continue;  // this call needs fewer threads
        lock.unlock();
        runShare(worker + 1);
        lock.lock();
        if (--pending == 0) finished.notify_one();
    }
}

}  // namespace Vexa::Tessel
