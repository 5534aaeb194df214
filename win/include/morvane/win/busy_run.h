// Morvane Windows window: the busy run. Work done on a worker thread while
// the window's own thread goes on pumping its messages, so the window stays
// painted and movable; the window is busy (wait cursor) for exactly as long
// as the work runs, however the run ends.
#pragma once

#include <functional>
#include <thread>

#include "morvane/win/win32.h"

namespace morvane::win {

// Starts the thread a run works on (std::thread in the program; tests make
// it fail as a system out of threads does).
using WorkerStarter = std::function<std::thread(std::function<void()> work)>;

// Runs work on a worker thread (started by start, or a std::thread when it
// is empty) and pumps the thread's messages until the work ends; keyboard
// and mouse input to window's controls is dropped meanwhile, and a WM_QUIT
// is posted again afterwards. busy is true, and the cursor over window the
// wait cursor, from the worker's start to its end. Raises here what the
// work raised, and what starting the thread raised (busy never set then).
void RunBusy(HWND window, const WorkerStarter& start, const std::function<void()>& work,
             bool& busy);

}  // namespace morvane::win
