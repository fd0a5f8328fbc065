#pragma once
// Waiting for work on other threads with the GIL let go, Ctrl-C turned into a stop; and the
// threads of a call that fit in memory, fewer told as a warning.

#include <pybind11/pybind11.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace varkon::python {

namespace py = pybind11;

// Waits for work on another thread with the GIL released, turning Ctrl-C into a stop:
// `stop` is called once a signal is pending, and KeyboardInterrupt is raised at the end.
template <typename Finished, typename Tick>
void wait_interruptibly(Finished&& finished, Tick&& tick, const std::function<void()>& stop) {
  bool interrupted = false;
  while (!finished()) {
    {
      py::gil_scoped_release release;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!interrupted && PyErr_CheckSignals() != 0) {
      interrupted = true;
      stop();
    }
    if (!interrupted) tick();
  }
  if (interrupted) throw py::error_already_set();
}

// The threads of a call that fit in the memory this process may use, out of the `wanted` it
// would use otherwise: fewer are said in a UserWarning naming the number used and why (to the
// caller of the package's function), none raise MemoryError. `given`: the threads= of the call,
// nothing for its default. `engines_ready`: threads that take an engine kept from an earlier
// call.
int threads_in_memory(const char* function, std::optional<int> given, int wanted,
                      int engines_ready);

}  // namespace varkon::python
