#pragma once
// What a map takes in memory beside its matrix read, counted before any of it is allocated: a
// matrix whose values fit once may not fit the copies and maps its map holds at once.

#include <cstdint>
#include <string>

#include "map/map_series.h"

namespace varkon {

// A map's memory beyond the matrix read, at its peak: per cell the prepared matrix its series
// are cut from, the three maps and their cover; per position its values and flag, the lists of
// positions to compute and of repeated series, and a checkpoint's values read back. `saved`
// (varkon map): and while the maps are saved, one map's .npy bytes, the values table's lines
// and the pictures, drawn at most 4096 cells a side; otherwise the array of positions returned.
std::uint64_t map_memory_bytes(long rows, long cols, long positions, bool saved);

// A map that would not fit in the memory left.
struct MapBeyondMemory : MapRefused {
  using MapRefused::MapRefused;
};

// Throws MapBeyondMemory when mapping the rows x cols matrix called `name` with `settings` would
// take more than the memory left (memory_refusal), naming its size, its positions and the memory
// needed. Matrices that MapSeries refuses anyway are let through to its refusal; settings
// whose layout cannot be planned throw MapRefused (plan_map_layout).
void refuse_map_beyond_memory(const std::string& name, long rows, long cols,
                              const MapSeriesSettings& settings, bool saved);

}  // namespace varkon
