/*
 * Runs queued tasks on a fixed set of threads, with one mutex over the queue, the running count
 * and the flags. Tasks run outside the lock, so a task may push further ones.
 */
#include "command/ThreadPool.h"

ThreadPool::ThreadPool(uint32_t count) {
  threadCount = count != 0 ? count : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is not known.
  if (threadCount == 0) threadCount = 4;
  {
    std::lock_guard lock(mutex);
    workersRunning = true;
  }
  threads.reserve(threadCount);
  for (uint32_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
  // Workers leave once workersRunning drops, whatever is still queued, so the queue is drained
  // first.
  waitForTasks();
  {
    std::lock_guard lock(mutex);
    workersRunning = false;
  }
  taskAvailable.notify_all();
  for (std::thread& t : threads) t.join();
}

void ThreadPool::pushTask(std::function<void()> task) {
  {
    std::lock_guard lock(mutex);
    tasks.push(std::move(task));
  }
  taskAvailable.notify_one();
}

void ThreadPool::waitForTasks() {
  std::unique_lock lock(mutex);
  waiting = true;
  tasksDone.wait(lock, [this] { return running == 0 && tasks.empty(); });
  waiting = false;
}

void ThreadPool::workerLoop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex);
      taskAvailable.wait(lock, [this] { return !tasks.empty() || !workersRunning; });
      if (!workersRunning) return;
      task = std::move(tasks.front());
      tasks.pop();
      // Counted under the same lock as the pop, so a waiter can't see an empty queue while this
      // task is uncounted.
      ++running;
    }
    task();
    {
      std::lock_guard lock(mutex);
      --running;
      if (waiting && running == 0 && tasks.empty()) tasksDone.notify_all();
    }
  }
}

ThreadPool& globalThreadPool() {
  static ThreadPool pool;
  return pool;
}
