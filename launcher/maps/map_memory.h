#pragma once
// What a map takes in memory beside its matrix read, counted before any of it is allocated: a
// matrix whose values fit once may not fit the copies and maps its map holds at once.

#include <cstdint>
#include <string>

#include "launcher/maps/map_series.h"

namespace varkon {

// A map's memory beyond the matrix read, at its peak (while its maps are saved): per cell the
// prepared matrix its series are cut from, the three maps, their cover and one map's .npy bytes;
// per position its values, the lists of positions to compute and of repeated series, a
// checkpoint's kept values and its line of the values table; the pictures, drawn at most 4096
// cells a side.
std::uint64_t map_memory_bytes(long rows, long cols, long positions);

// A map that would not fit in the memory left.
struct MapBeyondMemory : MapRefused {
  using MapRefused::MapRefused;
};

// Throws MapBeyondMemory when mapping the rows x cols matrix called `name` with `settings` would
// take more than the memory left (memory_refusal), naming its size, its positions and the memory
// needed. Matrices that MapSeries refuses anyway are let through to its refusal; settings
// whose layout cannot be planned throw MapRefused (plan_map_layout).
void refuse_map_beyond_memory(const std::string& name, long rows, long cols,
                              const MapSeriesSettings& settings);

}  // namespace varkon
