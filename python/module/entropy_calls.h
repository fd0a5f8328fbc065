#pragma once
// varkon.entropy, entropy_many and kernel: series in, values out, computed in this process by
// the engine the programs use.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/module/session.h"

namespace varkon::python {

namespace py = pybind11;

// A 1-D series on one engine, whose training spreads over `threads`; the rows of a 2-D array in
// batches, `threads` batches at a time. The same values either way, row for row.
py::object entropy(Session& session, const py::object& series, const py::object& method_arg,
                   const py::object& epochs, const py::object& n_arg, const py::object& threads_arg,
                   const py::object& axis_arg, const py::object& remove_mean_arg,
                   const py::object& normalise_arg);

// One row per series; each row's values are exactly what entropy() gives that row alone.
py::array_t<double> entropy_many(Session& session, const py::object& series,
                                 const py::object& method_arg, const py::object& epochs,
                                 const py::object& n_arg, const py::object& threads_arg,
                                 const py::object& axis_arg, const py::object& remove_mean_arg,
                                 const py::object& normalise_arg, bool tell_offset = true);

py::array_t<int> kernel(const py::object& kind, const py::object& R_arg);

}  // namespace varkon::python
