#pragma once
// varkon.map2d, series2d, assemble2d and the handle map2d(executor=...) and series2d_chunks cut
// their series with: a matrix in, its positions' series cut as they are computed, the maps
// assembled as the values come.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "map/map_series.h"
#include "python/module/arguments.h"
#include "python/module/session.h"

namespace varkon::python {

namespace py = pybind11;

// The matrix's maps with settings checked where Python handed them over (map_arguments).
py::dict map2d(Session& session, const py::object& matrix, const MapArguments& args,
               const py::object& threads_arg, const py::object& progress,
               const py::object& checkpoint_arg);

// The series of a map to be cut in pieces, and its maps assembled from values computed
// elsewhere: what map2d(executor=...) and series2d_chunks use.
class MapSeriesHandle {
 public:
  MapSeriesHandle(const py::object& matrix, const MapArguments& args);
  long count() const { return series_->positions(); }
  int length() const { return series_->length(); }
  // Positions first .. last - 1, within the map.
  std::pair<long, long> range(long first, long last) const;
  py::array_t<int> positions(long first, long last) const;
  py::array_t<double> series(long first, long last) const;
  py::dict assemble(const py::object& values) const;

 private:
  std::unique_ptr<MapSeries> series_;
};

// The positions and the series map2d computes there, one row per position.
py::tuple series2d(const py::object& matrix, const MapArguments& args);

// The maps of positions whose (Ep1, Ep2) were computed elsewhere.
py::dict assemble2d(const py::object& matrix, const py::object& values_arg,
                    const MapArguments& args);

}  // namespace varkon::python
