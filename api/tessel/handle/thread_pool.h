// The threads a handle shares its parallel calls over: started once, reused by every call, joined
// on destruction. A call hands each thread one task index and returns when all are done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Vexa::Tessel {

class ThreadPool {
public:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    // Runs task(i) for every i below count, task 0 on the calling thread, and returns when all
    // have run. Threads are started when count needs more than have been; where the system
    // refuses one, the tasks it would have run go to the threads there are. Tasks must not throw.
    template <class Task>
    void run(unsigned count, Task& task) {
        runErased(
            count, [](void* t, unsigned i) { (*static_cast<Task*>(t))(i); }, &task);
    }

private:
    using Erased = void (*)(void*, unsigned);
    void runErased(unsigned count, Erased task, void* context);
    void work(unsigned worker, std::uint64_t seen);
    // The tasks worker w runs (w + 1, w + 1 + workers + 1, ...) of the current call.
    void runShare(unsigned share);

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::uint64_t generation = 0;
    unsigned taskCount = 0, shares = 0, pending = 0;
    Erased current = nullptr;
    void* context = nullptr;
    bool stopping = false;
};

}  // namespace Vexa::Tessel
