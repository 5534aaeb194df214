// Morvane engine: starting threads where the system may give none. A
// process limit reached (or a system short of resources) makes std::thread
// throw std::system_error; every caller then does the same work with fewer
// threads, down to its own, so none of them fails for it.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace morvane {

// A thread running f, or one that is not joinable when the system gives none.
template <class F>
std::thread TryStartThread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error&) {
    return {};
  }
}

// Adds a thread running f to threads; false, and threads as they were, when
// the system gives none.
template <class F>
bool TryAddThread(std::vector<std::thread>& threads, F&& f) {
  try {
    threads.emplace_back(std::forward<F>(f));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Adds up to count threads, each running a copy of work, to threads; stops
// at the first the system does not give. Returns how many were added.
template <class F>
std::size_t StartThreads(std::vector<std::thread>& threads, std::size_t count, const F& work) {
  std::size_t started = 0;
  while (started < count && TryAddThread(threads, work)) ++started;
  return started;
}

// For work the calling thread shares with its helpers, threads in all: adds
// up to threads - 1 helpers (none for 0 or 1). Returns how many were added.
template <class F>
std::size_t StartHelpers(std::vector<std::thread>& helpers, std::size_t threads, const F& work) {
  return threads > 1 ? StartThreads(helpers, threads - 1, work) : 0;
}

}  // namespace morvane
