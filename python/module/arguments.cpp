#include "python/module/arguments.h"

namespace varkon::python {

[[noreturn]] void value_error(const std::string& text) {
  throw py::value_error(text);
}

std::string shown(const py::handle& value) {
  return py::repr(value).cast<std::string>();
}

py::object as_index(const py::handle& value) {
  const std::string type = Py_TYPE(value.ptr())->tp_name;
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr()) || type == "numpy.bool_" ||
      type == "numpy.bool") {
    return {};
  }
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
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
  single = is_whole(epochs);
  if (single) return {whole("epochs", epochs, 1, kMaxEpochs)};
  // A string is a sequence too, of characters: "41" must not pass for [4, 1].
  if (py::isinstance<py::str>(epochs) || py::isinstance<py::bytes>(epochs) ||
      !py::isinstance<py::iterable>(epochs)) {
    value_error("epochs must be a whole number from 1 to 1000000, or a sequence of them, not " +
                shown(epochs));
  }
  std::vector<int> list;
  for (const auto& e : epochs) list.push_back(whole("epochs", e, 1, kMaxEpochs));
  if (list.empty()) value_error("epochs must name at least one epoch count");
  return list;
}

KernelType kernel_type(const char* name, const py::handle& value) {
  const std::optional<KernelType> type = py::isinstance<py::str>(value)
                                             ? kernel_type_from_name(value.cast<std::string>())
                                             : std::nullopt;
  if (!type)
    value_error(std::string(name) + " must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not " +
                shown(value));
  return *type;
}

int radius(const py::handle& value, KernelType type) {
  return whole("R", value, 1, max_kernel_radius(type),
               std::string(" for ") + kernel_type_name(type));
}

bool flag(const char* name, const py::handle& value) {
  const std::string type = Py_TYPE(value.ptr())->tp_name;
  if (!PyBool_Check(value.ptr()) && type != "numpy.bool_" && type != "numpy.bool") {
    throw py::type_error(std::string(name) + " must be True or False, not " + shown(value));
  }
  return value.cast<bool>();
}

}  // namespace varkon::python
