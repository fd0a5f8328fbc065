/*
 * Lowers a call's thread count to what memory allows, reporting through Python's warning and error
 * machinery, so the caller must hold the GIL.
 */
#include "python/module/waiting.h"

#include <string>

#include "calculator/engine/batch_threads.h"

namespace varkon::python {

int threads_in_memory(const char* function, std::optional<int> given, int wanted,
                      int engines_ready) {
  std::string why;
  const int fit = threads_within_memory(wanted, &why, engines_ready);
  if (fit >= wanted) return wanted;
  if (fit < 1) {
    const std::string text = std::string(function) + ": not even one thread fits in the memory " +
                             "this process may use: " + why;
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
  }
  // The text quotes the caller's own number, which can exceed wanted: given 16, wanted 4 and fit 2
  // read "threads=16: 2 used".
  const std::string used =
      given ? "threads=" + std::to_string(*given) + ": " + std::to_string(fit) + " used"
            : "threads=None: " + std::to_string(fit) + " used of the " + std::to_string(wanted) +
                  " one per processor would start";
  const std::string text = std::string(function) + ": " + used + ", " + why;
  // Nonzero means a warning filter made this an error, already set in Python and passed on by the
  // throw.
  if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  return fit;
}

}  // namespace varkon::python
