/*
 * Runs the items of a job over one pool of threads, made on first use, together with the calling
 * thread. run publishes the job (the work pointer, the count and reset counters) under lock_ and
 * bumps generation_, which wakes every serving thread; all participants, the caller included, then
 * pull indices from the shared atomic next_ in take_items. The caller waits until every pool
 * thread has joined this generation and none is still busy before it clears the job and rethrows
 * the first captured exception. run_lock_ lets one job use the pool at a time; any other call runs
 * serially on its own thread.
 */
#include "parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class WorkerPool {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& work) {
        // try_to_lock rather than a plain lock: a call made from inside work already holds
        // run_lock_ through its outer job and would wait on a job that cannot finish, and a call
        // from another thread would block instead of running its items itself.
        std::unique_lock<std::mutex> alone(run_lock_, std::try_to_lock);
        // No pool threads (one processor, or none could be started) or at most one item gains
        // nothing from waking threads, so the items run here in ascending order.
        if (!alone.owns_lock() || threads_.empty() || count <= 1) {
            for (std::size_t k = 0; k < count; ++k) {
                work(k);
            }
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            work_ = &work;
            count_ = count;
            next_ = 0;
            failed_ = false;
            error_ = nullptr;
            joined_ = 0;
            // Serving threads wait for generation_ to change, so the job's fields must all be
            // written before it is bumped; joined_ starts at zero so that only this job's joins
            // are counted.
            ++generation_;
        }
        wake_.notify_all();
        // The caller takes items too, so with 8 processors the 7 pool threads and the caller share
        // the work.
        take_items();
        std::unique_lock<std::mutex> hold(lock_);
        // Every thread has taken up this job and left it: none can still
        // read it once the caller returns.
        done_.wait(hold, [&] { return joined_ == threads_.size() && busy_ == 0; });
        work_ = nullptr;
        // Every participant has left take_items by now, so error_ can be read without error_lock_.
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    ~WorkerPool() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    WorkerPool() {
        // hardware_concurrency may return 0, and the max keeps at least 1; one thread fewer than
        // processors is started because the caller is the last worker, e.g. 4 processors give 3
        // threads.
        const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
        try {
            threads_.reserve(processors - 1);
            for (std::size_t t = 1; t < processors; ++t) {
                threads_.emplace_back([this] { serve(); });
            }
        } catch (const std::bad_alloc&) {
            // Fewer threads than processors: those started do the work.
        } catch (const std::system_error&) {
        }
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        // No job is announced before the pool is made, so a thread that
        // starts late still takes up the first.
        std::size_t seen = 0;
        for (;;) {
            wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
            if (stop_) {
                return;
            }
            seen = generation_;
            // Counted before unlocking, so run cannot miss this thread's join; busy_ keeps run
            // waiting while this thread may still read work_.
            ++joined_;
            ++busy_;
            hold.unlock();
            take_items();
            hold.lock();
            --busy_;
            // run's wait checks busy_ under lock_, so notifying after the decrement cannot be
            // lost.
            done_.notify_all();
        }
    }

    void take_items() noexcept {
        // Each fetch-and-increment of next_ hands an index to exactly one thread, so every index
        // below count_ runs once; failed_ is checked only before taking an item, so items already
        // started run to their end.
        for (std::size_t k = next_++; k < count_ && !failed_; k = next_++) {
            try {
                (*work_)(k);
            } catch (...) {
                // Several items may throw at once; only the first captured exception is kept, and
                // failed_ stops all threads from taking more.
                const std::lock_guard<std::mutex> hold(error_lock_);
                if (!error_) {
                    error_ = std::current_exception();
                }
                failed_ = true;
            }
        }
    }

    std::mutex run_lock_;  // one job at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    // The job: written under lock_ before its generation is announced.
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t count_ = 0;
    std::size_t generation_ = 0, joined_ = 0, busy_ = 0;
    bool stop_ = false;
    // Read and advanced by every participant without lock_, hence atomic.
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex error_lock_;
    std::exception_ptr error_;
};

}  // namespace

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
    WorkerPool::instance().run(count, work);
}
