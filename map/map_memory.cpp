#include "map/map_memory.h"

#include <algorithm>

#include "common/memory_room.h"

namespace varkon {

namespace {

// Bytes per cell: the prepared matrix (8), the three maps' sums (24), the cover (4); saved, the
// bytes of the one .npy file written at a time (8).
constexpr std::uint64_t kCellBytes = 8 + 24 + 4;
constexpr std::uint64_t kSavedCellBytes = 8;
// Bytes per position: its three values and flag (25), the positions to compute (16), the
// checksums that find repeated series and the pairs of repeats (32), a checkpoint's values read
// back (32); saved, its line of the values table (at most about 100), else its place returned
// (8).
constexpr std::uint64_t kPositionBytes = 25 + 16 + 32 + 32;
constexpr std::uint64_t kSavedPositionBytes = 100;
constexpr std::uint64_t kReturnedPositionBytes = 8;
// A picture is drawn at most 4096 cells a side with its title and scale beside: its RGB pixels
// and its PNG bytes, as many again at most.
constexpr std::uint64_t kPictureSide = 4096 + 1024;
constexpr std::uint64_t kPictureBytes = kPictureSide * kPictureSide * 3 * 2;

}  // namespace

std::uint64_t map_memory_bytes(long rows, long cols, long positions, bool saved) {
  const std::uint64_t cells = std::uint64_t(rows) * std::uint64_t(cols);
  const std::uint64_t places = std::uint64_t(positions);
  if (!saved) return cells * kCellBytes + places * (kPositionBytes + kReturnedPositionBytes);
  // A small map's pictures are enlarged to about 512 a side: a few megabytes.
  const std::uint64_t drawn = std::min<std::uint64_t>(cells * 3 * 2 + (1 << 22), kPictureBytes);
  return cells * (kCellBytes + kSavedCellBytes) + places * (kPositionBytes + kSavedPositionBytes) +
         drawn;
}

void refuse_map_beyond_memory(const std::string& name, long rows, long cols,
                              const MapSeriesSettings& settings, bool saved) {
  if (rows <= 5 || cols < 1 || rows > kMaxMapSide || cols > kMaxMapSide || settings.S < 1) return;
  const MapLayout layout =
      plan_map_layout(int(rows), int(cols), settings.kernel, settings.S, settings.R, settings.DL);
  const std::uint64_t needed = map_memory_bytes(rows, cols, layout.positions(), saved);
  const std::string why = memory_refusal(
      needed, "mapping it at its " + std::to_string(layout.positions()) + " positions");
  if (!why.empty()) {
    throw MapBeyondMemory(name + " is " + std::to_string(rows) + " x " + std::to_string(cols) +
                          ": " + why);
  }
}

}  // namespace varkon
