/*
 * Pins down how fill_reservoir spreads a series over the 785 by 25 weight matrix W1, whose rows
 * count from 0 and whose used columns count from 1. Methods 1 to 3 run down the columns and 4 to 6
 * along the rows; 1 and 4 wrap the series round, 2 and 5 restart it at a column or row edge, 3 and
 * 6 interpolate. The tests set N_xn and Arr_xn before the fill, then compare cells with closed
 * formulas. The last test derives the repeats from filled matrices and holds layout_repeats to
 * them.
 */
#include "calculator/engine/reservoir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "calculator/engine/layout_repeats.h"

namespace varkon {
namespace {

// A state whose series is x[s] = s, so every cell tells which value it got.
std::unique_ptr<NetworkState> counting_series(int n) {
  auto st = std::make_unique<NetworkState>();
  st->N_xn = n;
  // The series counts from 1, so Arr_xn[0] is left alone, and a cell reading 0.0 was not given a
  // value.
  for (int s = 1; s <= n; ++s) st->Arr_xn[s] = s;
  return st;
}

// Column 1 takes x[1..785] and column 2 goes on from 786. Row 214 gets x[1000], so row 215 wraps
// to x[1] in mid-column.
TEST(Reservoir, Method1RepeatsTheSeriesInColumnOrder) {
  auto st = counting_series(1000);
  fill_reservoir(*st, 1);
  for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][1], i + 1);
  for (int i = 0; i <= 214; ++i) EXPECT_EQ(st->W1[i][2], 786 + i);
  for (int i = 215; i <= 784; ++i) EXPECT_EQ(st->W1[i][2], i - 214);
  for (int j = 1; j <= 25; ++j) {
    for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][j], ((j - 1) * 785 + i) % 1000 + 1);
  }
}

// 1000 values need two columns: 785 in the first, 215 in the second. The rest of the second stays
// 0, and the series restarts at column 3, so odd columns equal column 1 and even ones column 2.
TEST(Reservoir, Method2StartsEveryColumnAfresh) {
  auto st = counting_series(1000);
  fill_reservoir(*st, 2);
  for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][1], i + 1);
  for (int i = 0; i <= 214; ++i) EXPECT_EQ(st->W1[i][2], 786 + i);
  for (int i = 215; i <= 784; ++i) EXPECT_EQ(st->W1[i][2], 0.0);
  for (int j = 3; j <= 25; ++j) {
    for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][j], st->W1[i][j % 2 == 1 ? 1 : 2]);
  }
}

// 1000 values fill exactly 40 rows of 25, so row 39 ends the series and row 40 begins it again.
TEST(Reservoir, Method4RepeatsTheSeriesInRowOrder) {
  auto st = counting_series(1000);
  fill_reservoir(*st, 4);
  for (int j = 1; j <= 25; ++j) {
    EXPECT_EQ(st->W1[0][j], j);
    EXPECT_EQ(st->W1[39][j], 975 + j);
    EXPECT_EQ(st->W1[40][j], j);
  }
  for (int i = 0; i <= 784; ++i) {
    for (int j = 1; j <= 25; ++j) EXPECT_EQ(st->W1[i][j], (i * 25 + j - 1) % 1000 + 1);
  }
}

// 1010 is 40 full rows and 10 values over: row 40 is filled up to neuron 10 only, and the restart
// waits for row 41.
TEST(Reservoir, Method5StartsEveryRowAfresh) {
  auto st = counting_series(1010);
  fill_reservoir(*st, 5);
  for (int i = 0; i <= 39; ++i) {
    for (int j = 1; j <= 25; ++j) EXPECT_EQ(st->W1[i][j], i * 25 + j);
  }
  for (int j = 1; j <= 10; ++j) EXPECT_EQ(st->W1[40][j], 1000 + j);
  for (int j = 11; j <= 25; ++j) EXPECT_EQ(st->W1[40][j], 0.0);
  for (int j = 1; j <= 25; ++j) EXPECT_EQ(st->W1[41][j], j);
}

// When N ends exactly on a column or row edge, wrapping and restarting coincide. 19625 is the
// whole matrix, 785 one column, 25 one row.
TEST(Reservoir, ExactFitsGiveTheSameMatrix) {
  struct Case {
    int n, a, b;
  };
  const Case cases[] = {{19625, 1, 2}, {19625, 4, 5}, {785, 1, 2}, {25, 4, 5}};
  for (const auto& c : cases) {
    auto first = counting_series(c.n);
    auto second = counting_series(c.n);
    fill_reservoir(*first, c.a);
    fill_reservoir(*second, c.b);
    EXPECT_EQ(first->W1, second->W1) << "N=" << c.n << " methods " << c.a << ", " << c.b;
  }
  auto st = counting_series(785);
  fill_reservoir(*st, 2);
  for (int j = 1; j <= 25; ++j) EXPECT_EQ(st->W1[784][j], 785);
  st = counting_series(25);
  fill_reservoir(*st, 5);
  for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][25], 25);
}

TEST(Reservoir, ShortestSeries) {
  auto st = counting_series(5);
  fill_reservoir(*st, 2);
  for (int j = 1; j <= 25; ++j) {
    for (int i = 0; i <= 784; ++i) EXPECT_EQ(st->W1[i][j], i < 5 ? i + 1 : 0.0);
  }
  st = counting_series(5);
  fill_reservoir(*st, 4);
  // Cell 19624, counted from 0, leaves 4 when divided by 5, so the last cell gets x[5].
  EXPECT_EQ(st->W1[784][25], (784 * 25 + 24) % 5 + 1);
}

// The polygon through (Pos_xn[p], x[p]) at cell number s, computed independently.
double polygon(const NetworkState& st, int s) {
  const int n = st.N_xn;
  const double step = 19624.0 / (n - 1);
  int p = static_cast<int>((s - 1) / step) + 1;
  // The last cell would otherwise start a segment past the end. With n = 5 the step is 4906, and s
  // = 19625 gives p = 5, brought back to 4 so that x[p + 1] is still x[5].
  if (p >= n) p = n - 1;
  const double a = 1 + (p - 1) * step;
  return st.Arr_xn[p] + (st.Arr_xn[p + 1] - st.Arr_xn[p]) * (s - a) / step;
}

TEST(Reservoir, InterpolatingMethodsFollowThePolygon) {
  for (int method : {3, 6}) {
    auto st = std::make_unique<NetworkState>();
    st->N_xn = 5;
    // The leading 0 only pads the array so that its indices match the series, which counts from 1.
    const double x[] = {0, 2.0, -1.0, 4.0, 0.5, 3.0};
    for (int s = 1; s <= 5; ++s) st->Arr_xn[s] = x[s];
    fill_reservoir(*st, method);
    EXPECT_EQ(st->Pos_xn[1], 1.0);
    EXPECT_EQ(st->Pos_xn[5], 19625.0);
    EXPECT_EQ(st->Pos_xn[2], 1 + 19624.0 / 4);
    // The first and last cells land on x[1] and x[N], up to the rounding of the line through
    // the two points.
    EXPECT_NEAR(st->W1[0][1], 2.0, 1e-12);
    EXPECT_NEAR(st->W1[784][25], 3.0, 1e-9);
    for (int i = 0; i <= 784; ++i) {
      for (int j = 1; j <= 25; ++j) {
        // Numbers the cells from 1 in the method's own order; both orders give W1[784][25] the
        // number 19625.
        const int cell = method == 3 ? (j - 1) * 785 + i + 1 : i * 25 + j;
        ASSERT_NEAR(st->W1[i][j], polygon(*st, cell), 1e-9) << method << " cell " << cell;
      }
    }
  }
}

TEST(Reservoir, SecondFillKeepsWhatItDoesNotWrite) {
  auto st = counting_series(1010);
  fill_reservoir(*st, 2);
  const auto before = st->W1;
  fill_reservoir(*st, 5);  // row 40 takes x[1001..1010] in neurons 1..10 only
  for (int j = 1; j <= 10; ++j) EXPECT_EQ(st->W1[40][j], 1000 + j);
  for (int j = 11; j <= 25; ++j) {
    EXPECT_EQ(st->W1[40][j], before[40][j]);
    // Row 40 is the 41st cell of its column: x[41] in odd columns, x[785 + 41] = x[826] in even
    // ones.
    EXPECT_EQ(st->W1[40][j], j % 2 == 1 ? 41.0 : 826.0);  // Method 2's columns
  }
}

TEST(Reservoir, ConstantSeriesFillsEveryCellAlike) {
  for (int method = 1; method <= 6; ++method) {
    auto st = std::make_unique<NetworkState>();
    st->N_xn = 7;
    for (int s = 1; s <= 7; ++s) st->Arr_xn[s] = 0.75;
    fill_reservoir(*st, method);
    for (int i = 0; i <= 784; ++i) {
      for (int j = 1; j <= 25; ++j) {
        const double v = st->W1[i][j];
        // These two leave cells unfilled after the seventh value of a column or row; the others
        // must reach the whole matrix, and interpolating between equal values must add no
        // rounding.
        if (method == 2 || method == 5) {
          ASSERT_TRUE(v == 0.75 || v == 0.0);
        } else {
          ASSERT_EQ(v, 0.75) << "method " << method;
        }
      }
    }
  }
}

// The lengths said to repeat the reservoir are those whose filling does: counted on the matrix
// the cyclic methods fill, units of weights of their own and the different weights of a unit,
// for every length up to 3200 and some beyond.
TEST(Reservoir, LengthsThatRepeatTheReservoirAreThoseThatDo) {
  std::vector<int> lengths;
  for (int n = 5; n <= 3200; ++n) lengths.push_back(n);
  for (const int n : {5495, 7850, 9420, 18840, 19600, 19624, 19625}) lengths.push_back(n);
  for (const int method : {1, 4}) {
    for (const int n : lengths) {
      auto st = counting_series(n);
      fill_reservoir(*st, method);
      // The counting series has no equal values, so two columns match only if they take the same
      // stretch of it, and the set's size is the number of distinct units.
      std::set<std::vector<double>> units;
      int fewest_weights = kInputs;
      for (int j = 1; j <= kNeurons; ++j) {
        std::vector<double> unit;
        for (int i = 0; i < kInputs; ++i) unit.push_back(st->W1[std::size_t(i)][std::size_t(j)]);
        units.insert(unit);
        fewest_weights =
            std::min(fewest_weights, int(std::set<double>(unit.begin(), unit.end()).size()));
      }
      const LayoutRepeats r = layout_repeats(method, n);
      // The matrix has only 25 columns to show, so a larger r.units is cut to that before
      // comparing; r.inputs is compared as it stands.
      ASSERT_EQ(std::min(r.units, kNeurons), int(units.size()))
          << "method " << method << ", N " << n;
      ASSERT_EQ(r.inputs, fewest_weights) << "method " << method << ", N " << n;
    }
  }
  // What is told: the figures of the fault, and a length without it.
  struct Case {
    int method, n;
    const char* told;  // "" for nothing
  };
  // 1570 is two columns of 785, so method 1 repeats after 2 units. Under method 4 a unit steps by
  // 25 and is back at its start after 2000 / 25 = 80 rows. N = 81 shares no factor with 785 or 25,
  // so units still differ and hold all 81 values: nothing is told. Methods 2 and 5 get no message
  // even at these lengths.
  const Case cases[] = {
      {1, 1570,
       "with method 1, N = 1570 lays the series out so that the reservoir repeats "
       "itself: only 2 of the 25 units have weights of their own, which lowers the value "
       "for a reason of arithmetic, not of the series (N = 1569 repeats nothing)"},
      {4, 2000,
       "with method 4, N = 2000 lays the series out so that the reservoir repeats "
       "itself: each unit has only 80 different weights, repeated over its 785 inputs, "
       "where 2000 values could give it 785, which lowers the value for a reason of "
       "arithmetic, not of the series (N = 1999 repeats nothing)"},
      {1, 1569, ""},
      {1, 81, ""},
      {4, 81, ""},
      {5, 2000, ""},
      {2, 1570, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_repeats_text(c.method, c.n), c.told) << c.n;
}

}  // namespace
}  // namespace varkon
