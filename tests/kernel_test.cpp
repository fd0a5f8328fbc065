/*
 * Checks the cells of a kernel, meaning the integer offsets around a centre: how many there are,
 * which ones and in what order. Kernels from build_kernel are compared with written-out lists,
 * with a direct count of the disc and with a second builder in the literal namespace. The cache
 * test then damages a kept file step by step and expects kernel_from_cache to give the built
 * kernel each time, so its steps depend on the file the previous one left.
 */
#include "map/kernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "common/text_lines.h"
#include "tests/literal_kernel.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::pair<int, int>>;

// Pairs up the two coordinate vectors so that a kernel can be compared with a written list, order
// included. It gives up to count cells from index first; the default count is far above the sizes
// used here and so means all.
Cells cells(const Kernel& k, std::size_t first = 0, std::size_t count = 1000000) {
  Cells out;
  for (std::size_t i = first; i < k.Int_X.size() && out.size() < count; ++i) {
    out.emplace_back(k.Int_X[i], k.Int_Y[i]);
  }
  return out;
}

TEST(Kernel, CountsForTheFirstTenRadii) {
  // The circle counts are the grid points with x*x + y*y <= R*R, 5 for radius 1; the square counts
  // are (2R + 1) squared, 9 for radius 1. Entry R - 1 belongs to radius R.
  const int circle[] = {5, 13, 29, 49, 81, 113, 149, 197, 253, 317};
  const int square[] = {9, 25, 49, 81, 121, 169, 225, 289, 361, 441};
  for (int R = 1; R <= 10; ++R) {
    EXPECT_EQ(build_kernel(KernelType::CIR_R, R).Int_count(), circle[R - 1]) << R;
    for (KernelType t : {KernelType::SQCi_R, KernelType::SQRo_R, KernelType::SQCo_R}) {
      EXPECT_EQ(build_kernel(t, R).Int_count(), square[R - 1]) << kernel_type_name(t) << R;
    }
  }
}

TEST(Kernel, CircleUpTo36HoldsExactlyTheDisc) {
  for (int R : {11, 20, 36}) {
    const Kernel k = build_kernel(KernelType::CIR_R, R);
    int disc = 0;
    for (int x = -R; x <= R; ++x) {
      // The comparison adds 1 for each point inside or on the circle.
      for (int y = -R; y <= R; ++y) disc += x * x + y * y <= R * R;
    }
    // An equal count and no cell outside the circle together mean the exact disc, provided no cell
    // occurs twice.
    EXPECT_EQ(k.Int_count(), disc) << R;
    for (int i = 0; i < k.Int_count(); ++i) {
      ASSERT_LE(k.Int_X[i] * k.Int_X[i] + k.Int_Y[i] * k.Int_Y[i], R * R) << R;
    }
  }
  // Beyond, the tolerance lets in cells just outside the circle.
  const Cells at40 = cells(build_kernel(KernelType::CIR_R, 40));
  // 40*40 + 1*1 = 1601 is just over 1600, so an exact disc would leave this cell out.
  EXPECT_NE(std::find(at40.begin(), at40.end(), std::pair{40, 1}), at40.end());
  EXPECT_NE(std::find(at40.begin(), at40.end(), std::pair{40, -1}), at40.end());
}

TEST(Kernel, Orders) {
  // The circle starts at the centre and then turns from the positive x axis towards positive y.
  // Cells in the same direction come nearest first, so with radius 2 (1,0) and (2,0) precede
  // (1,1).
  EXPECT_EQ(cells(build_kernel(KernelType::CIR_R, 1)),
            (Cells{{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}}));
  EXPECT_EQ(cells(build_kernel(KernelType::CIR_R, 2)), (Cells{{0, 0},
                                                              {1, 0},
                                                              {2, 0},
                                                              {1, 1},
                                                              {0, 1},
                                                              {0, 2},
                                                              {-1, 1},
                                                              {-1, 0},
                                                              {-2, 0},
                                                              {-1, -1},
                                                              {0, -1},
                                                              {0, -2},
                                                              {1, -1}}));
  const Kernel five = build_kernel(KernelType::CIR_R, 5);
  // The first 22 cells cover the quarter turn up to (0,1). The order follows the angle: (4,1) at
  // about 14 degrees comes before (3,1) at 18, and (2,1) before (4,2), which lies farther out in
  // the same direction.
  EXPECT_EQ(cells(five, 0, 22),
            (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {4, 1}, {3, 1},
                   {2, 1}, {4, 2}, {3, 2}, {4, 3}, {1, 1}, {2, 2}, {3, 3}, {3, 4},
                   {2, 3}, {1, 2}, {2, 4}, {1, 3}, {1, 4}, {0, 1}}));
  EXPECT_EQ(cells(five).back(), (std::pair{4, -1}));
  // This square is swept by angle like the circle but keeps its corners, so (3,3) belongs to
  // radius 3. The two other squares go row by row and column by column, with the centre in the
  // middle of the list.
  EXPECT_EQ(
      cells(build_kernel(KernelType::SQCi_R, 3), 0, 10),
      (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {3, 2}, {1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(cells(build_kernel(KernelType::SQRo_R, 1)),
            (Cells{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}));
  EXPECT_EQ(cells(build_kernel(KernelType::SQCo_R, 1)),
            (Cells{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}));
}

TEST(Kernel, QuickSweepGivesTheLiteralSweep) {
  const std::pair<KernelType, int> cases[] = {
      {KernelType::CIR_R, 1},  {KernelType::CIR_R, 2},  {KernelType::CIR_R, 4},
      {KernelType::CIR_R, 7},  {KernelType::SQCi_R, 1}, {KernelType::SQCi_R, 3},
      {KernelType::SQCi_R, 5}, {KernelType::SQRo_R, 2}, {KernelType::SQCo_R, 2}};
  for (auto [type, R] : cases) {
    const Kernel quick = build_kernel(type, R);
    const Kernel literal = literal::build_kernel(type, R);
    // Whole vectors are compared, so a right set of cells in a wrong order fails too.
    EXPECT_EQ(quick.Int_X, literal.Int_X) << kernel_type_name(type) << " R=" << R;
    EXPECT_EQ(quick.Int_Y, literal.Int_Y) << kernel_type_name(type) << " R=" << R;
  }
}

TEST(Kernel, KeptKernelsAreCheckedOnLoad) {
  const fs::path folder = fs::temp_directory_path() / "varkon_kernel_cache";
  // With the folder gone, the first call below finds nothing kept and has to build the kernel and
  // write its file.
  fs::remove_all(folder);
  const Kernel built = build_kernel(KernelType::CIR_R, 3);
  const Kernel first = kernel_from_cache(folder, KernelType::CIR_R, 3);
  EXPECT_EQ(cells(first), cells(built));
  const fs::path file = folder / "CIR_R_3.txt";
  ASSERT_TRUE(fs::exists(file));
  // A damaged file is noticed, and the kernel is built and kept again.
  auto lines = read_lines(file);
  lines[5] = "0 0";  // a cell twice
  write_lines(file, lines);
  EXPECT_EQ(cells(kernel_from_cache(folder, KernelType::CIR_R, 3)), cells(built));
  // The file itself must have been replaced, not only the returned kernel.
  EXPECT_NE(read_lines(file)[5], "0 0");
  write_lines(file, {"Varkon kernel 2", "CIR_R R=3", "Int_count=2", "0 0"});  // cut short
  // The file promised 2 cells and held one; 29 is the full count for radius 3.
  EXPECT_EQ(kernel_from_cache(folder, KernelType::CIR_R, 3).Int_count(), 29);
  // Two cells swapped: still a sound kernel, but not the one that was kept.
  lines = read_lines(file);
  std::swap(lines[6], lines[7]);
  write_lines(file, lines);
  EXPECT_EQ(cells(kernel_from_cache(folder, KernelType::CIR_R, 3)), cells(built));
  EXPECT_EQ(kernel_lines(built)[0], "Int_count=29");
  EXPECT_EQ(kernel_lines(built)[1], "0 0");
}

TEST(Kernel, RadiusBeyondTheTableIsRefused) {
  // An unusable radius must throw rather than give an empty or partial kernel. These checks do not
  // fix the largest radius that is accepted.
  EXPECT_THROW(build_kernel(KernelType::CIR_R, 0), std::runtime_error);
  EXPECT_THROW(build_kernel(KernelType::SQRo_R, 158), std::runtime_error);
  EXPECT_THROW(build_kernel(KernelType::CIR_R, 179), std::runtime_error);
}

}  // namespace
}  // namespace varkon
