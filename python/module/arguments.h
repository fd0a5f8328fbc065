#pragma once
// The arguments of the Python functions checked as the programs check their options: whole
// numbers in their range, epoch lists, kernel names, flags; anything else raises ValueError or
// TypeError naming the argument and what it takes.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "common/init_file.h"
#include "common/map_options.h"
#include "map/kernel.h"
#include "map/map_series.h"

namespace varkon::python {

namespace py = pybind11;

// Series and matrices as numpy hands them over: doubles, rows one after the other.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The most threads= a call takes where the threads are this process's own (entropy_many,
// map2d), as the Launcher's --threads.
constexpr int kMaxThreads = kThreadsOption.high;

[[noreturn]] void value_error(const std::string& text);

// How Python would show the value: 4.0, '4', True.
std::string shown(const py::handle& value);

// An int as Python counts them: int itself and numpy's integers (whatever __index__ turns into
// an int: a numpy array is refused there), but not bool, whose True would pass for 1, nor floats
// and strings. Nothing when the value is no such whole number.
py::object as_index(const py::handle& value);

bool is_whole(const py::handle& value);

// `value` as a whole number from `low` to `high`; anything else raises ValueError naming the
// argument and the range, as the programs refuse such an option.
int whole(const char* name, const py::handle& value, int low, int high,
          const std::string& context = "");

std::optional<int> whole_or_none(const char* name, const py::handle& value, int low, int high);

// One epoch count, or a sequence of them (a list, a tuple, a numpy array); `single` tells
// which was given.
std::vector<int> epoch_list(const py::object& epochs, bool& single);

KernelType kernel_type(const char* name, const py::handle& value);

// R within the kernel table of its type, as the Launcher plans it.
int radius(const py::handle& value, KernelType type);

// A flag: True or False (numpy's too), nothing that merely converts to one.
bool flag(const char* name, const py::handle& value);

// A map's settings, checked once where Python hands them over, as the command lines check
// their options: the same values taken, the same refused.
struct MapArguments {
  MapSeriesSettings series;
  int method = kMethodOption.fallback;
  int ep1 = kEp1Option.fallback;
  int ep2 = kEp2Option.fallback;
};

// The settings of the layout and its preprocessing alone (series2d, assemble2d); the method
// and epochs their defaults.
MapArguments layout_arguments(const py::handle& kernel, const py::handle& S, const py::handle& R,
                              const py::handle& DL, const py::handle& remove_mean,
                              const py::handle& remove_constant);

// All of a map's settings: the layout's, the method and epochs, (Ep1, Ep2).
MapArguments map_arguments(const py::handle& kernel, const py::handle& S, const py::handle& R,
                           const py::handle& DL, const py::handle& method, const py::handle& epochs,
                           const py::handle& remove_mean, const py::handle& remove_constant);

// The table of the map settings as the package's Python reads it, for its signatures and the
// scripts built on it: {name: {"default", "low", "high", "help"}}, and "kernel" with its
// default and the names.
py::dict map_option_table();

}  // namespace varkon::python
