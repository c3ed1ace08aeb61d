// The repack's worker pool: one worker per hardware thread, tasks taken first in, first out.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  explicit ThreadPool(uint32_t threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void pushTask(std::function<void()> task);
  // Returns when no task is running and the queue is empty.
  void waitForTasks();
  uint32_t size() const { return threadCount; }

 private:
  void workerLoop();

  std::condition_variable taskAvailable;
  std::condition_variable tasksDone;
  std::queue<std::function<void()>> tasks;
  uint64_t running = 0;
  std::mutex mutex;
  uint32_t threadCount;
  std::vector<std::thread> threads;
  bool waiting = false;
  bool workersRunning = false;
};

// The program's pool, created on first use and joined at exit.
ThreadPool& globalThreadPool();
