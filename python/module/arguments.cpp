/*
 * Turns the Python objects of a call into checked C++ values. Small converters each accept one
 * kind of value and raise a Python exception for the rest; layout_arguments applies them to a
 * map's layout and preprocessing, and map_arguments adds the method and epochs to that result.
 * Checks run in a fixed order and the first bad argument ends the call. The kernel is read before
 * R, whose upper limit depends on it.
 */
#include "python/module/arguments.h"

#include <cmath>

#include "common/number_format.h"

namespace varkon::python {

[[noreturn]] void value_error(const std::string& text) {
  throw py::value_error(text);
}

std::string shown(const py::handle& value) {
  return py::repr(value).cast<std::string>();
}

py::object as_index(const py::handle& value) {
  // Numpy's boolean is no PyBool, so it is recognised by its type name, under either of the names
  // numpy gives it.
  const std::string type = Py_TYPE(value.ptr())->tp_name;
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()) || type == "numpy.bool_" ||
      type == "numpy.bool") {
    return {};
  }
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  // PyNumber_Index can fail even after PyIndex_Check passed, as for a numpy array of several
  // values. The Python error is cleared, since callers take the empty object as the answer and
  // raise their own.
  if (!index) PyErr_Clear();
  return index;
}

bool is_whole(const py::handle& value) {
  return bool(as_index(value));
}

int whole(const char* name, const py::handle& value, int low, int high,
          const std::string& context) {
  const std::string wanted = std::string(name) + " must be a whole number from " +
                             std::to_string(low) + " to " + std::to_string(high) + context +
                             ", not ";
  const py::object index = as_index(value);
  if (!index) value_error(wanted + shown(value));
  // An int too large for long long comes back as -1 with overflow set. Without the flag, 2**70
  // would pass as -1 wherever the range includes -1, such as -2 to 1.
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || v < low || v > high) value_error(wanted + shown(value));
  return int(v);
}

std::optional<int> whole_or_none(const char* name, const py::handle& value, int low, int high) {
  if (value.is_none()) return std::nullopt;
  return whole(name, value, low, high);
}

std::vector<int> epoch_list(const py::object& epochs, bool& single) {
  // A single number is tried first and checked by whole(), so epochs=0 is refused for its range
  // and not for being no sequence.
  single = is_whole(epochs);
  if (single) return {whole("epochs", epochs, 1, kMaxEpochs)};
  // A string is a sequence too, of characters: "41" must not pass for [4, 1].
  if (py::isinstance<py::str>(epochs) || py::isinstance<py::bytes>(epochs) ||
      !py::isinstance<py::iterable>(epochs)) {
    value_error("epochs must be a whole number from 1 to " + std::to_string(kMaxEpochs) +
                ", or a sequence of them, not " + shown(epochs));
  }
  std::vector<int> list;
  // Order and duplicates are kept, so results can be matched to the counts by position.
  for (const auto& e : epochs) list.push_back(whole("epochs", e, 1, kMaxEpochs));
  if (list.empty()) value_error("epochs must name at least one epoch count");
  return list;
}

KernelType kernel_type(const char* name, const py::handle& value) {
  // Testing for a string first keeps the cast from throwing on other types; a wrong type and an
  // unknown name then share one error.
  const std::optional<KernelType> type = py::isinstance<py::str>(value)
                                             ? kernel_type_from_name(value.cast<std::string>())
                                             : std::nullopt;
  if (!type)
    value_error(std::string(name) + " must be " + kernel_names_text() + ", not " + shown(value));
  return *type;
}

int radius(const py::handle& value, KernelType type) {
  return whole("R", value, 1, max_kernel_radius(type),
               std::string(" for ") + kernel_type_name(type));
}

bool flag(const char* name, const py::handle& value) {
  const std::string type = Py_TYPE(value.ptr())->tp_name;
  // Unlike the number checks, a wrong flag raises TypeError: 1 and 0 are refused, not read as True
  // and False.
  if (!PyBool_Check(value.ptr()) && type != "numpy.bool_" && type != "numpy.bool") {
    throw py::type_error(std::string(name) + " must be True or False, not " + shown(value));
  }
  return value.cast<bool>();
}

MapArguments layout_arguments(const py::handle& kernel, const py::handle& S, const py::handle& R,
                              const py::handle& DL, const py::handle& remove_mean,
                              const py::handle& remove_constant) {
  MapArguments a;
  a.series.kernel = kernel_type("kernel", kernel);
  a.series.S = whole("S", S, kStepOption.low, kStepOption.high);
  a.series.R = radius(R, a.series.kernel);
  a.series.DL = whole("DL", DL, kOffsetOption.low, kOffsetOption.high);
  Preprocessing& pre = a.series.preprocessing;
  pre.remove_mean = flag("remove_mean", remove_mean);
  if (!remove_constant.is_none()) {
    // A number, as a command line's C is one: a text, even "1.5", is refused here as Python
    // refuses adding one to a float.
    std::optional<double> constant;
    // The cast alone would turn True into 1.0.
    if (!PyBool_Check(remove_constant.ptr()) && !py::isinstance<py::str>(remove_constant)) {
      try {
        // A failed cast leaves `constant` empty, so the check below reports it with the same
        // message as a bool or a string.
        constant = remove_constant.cast<double>();
      } catch (const py::cast_error&) {
      }
    }
    if (!constant)
      value_error("remove_constant must be a number or None, not " + shown(remove_constant));
    // NaN and the infinities are floats to Python and pass the cast.
    if (!std::isfinite(*constant)) {
      value_error("remove_constant must be finite, not " + shown(remove_constant));
    }
    // The flag is kept apart from the value: remove_constant=0 sets it with constant 0.0, while
    // None leaves it alone.
    pre.remove_constant = true;
    pre.constant = *constant;
    // For the checkpoint's record: read back exactly, with a dot whatever Python's locale.
    pre.constant_text = format_shortest(*constant);
  }
  return a;
}

MapArguments map_arguments(const py::handle& kernel, const py::handle& S, const py::handle& R,
                           const py::handle& DL, const py::handle& method, const py::handle& epochs,
                           const py::handle& remove_mean, const py::handle& remove_constant) {
  MapArguments a = layout_arguments(kernel, S, R, DL, remove_mean, remove_constant);
  a.method = whole("method", method, kMethodOption.low, kMethodOption.high);
  bool single = false;
  const std::vector<int> counts = epoch_list(py::reinterpret_borrow<py::object>(epochs), single);
  // A lone number arrives here as a list of one and is refused too: (3, 5) gives ep1 = 3 and ep2 =
  // 5, but 3 alone raises.
  if (counts.size() != 2) {
    value_error("epochs must be two whole numbers from " + range_text(kEp1Option) +
                ", (Ep1, Ep2), not " + shown(epochs));
  }
  a.ep1 = counts[0];
  a.ep2 = counts[1];
  return a;
}

py::dict map_option_table() {
  py::dict table;
  for (const MapIntOption* o : kMapIntOptions) {
    py::dict entry;
    entry["default"] = o->fallback;
    entry["low"] = o->low;
    entry["high"] = o->high;
    entry["help"] = o->help;
    table[o->name] = entry;
  }
  py::dict kernel;
  kernel["default"] = kDefaultKernel;
  // The names are copied into strings, which convert to a Python list, and then made a tuple, so
  // that readers cannot change them in place.
  kernel["names"] =
      py::tuple(py::cast(std::vector<std::string>(kKernelNames.begin(), kKernelNames.end())));
  kernel["help"] = "the kernel";
  table["kernel"] = kernel;
  // Adds to the entry the loop made: kMapIntOptions must hold an option named R, or this lookup
  // raises KeyError.
  table["R"]["square_high"] = kMaxSquareRadius;
  return table;
}

}  // namespace varkon::python
