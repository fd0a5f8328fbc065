#include "calculator/engine/reservoir.h"

#include <cassert>
#include <functional>

namespace varkon {

namespace {

// Visits the 19625 cells in column order or in row order.
template <typename Visit>
void for_each_cell(bool row_order, Visit&& visit) {
  if (row_order) {
    for (int i = 0; i < kInputs; ++i) {
      for (int j = 1; j <= kNeurons; ++j) visit(i, j);
    }
  } else {
    for (int j = 1; j <= kNeurons; ++j) {
      for (int i = 0; i < kInputs; ++i) visit(i, j);
    }
  }
}

void fill_cyclic(NetworkState& st, bool row_order) {
  const int n = st.N_xn;
  int s = 0;
  for_each_cell(row_order, [&](int i, int j) {
    ++s;
    if (s > n) s = 1;
    st.W1[i][j] = st.Arr_xn[s];
  });
}

// One pass of the series per column (or row): `outer` lines of `inner` cells each.
void fill_one_pass(NetworkState& st, bool row_order) {
  const int n = st.N_xn;
  const int outer = row_order ? kInputs : kNeurons;
  const int inner = row_order ? kNeurons : kInputs;
  int s = 0;
  for (int a = 0; a < outer; ++a) {
    bool ran_out = false;
    for (int b = 0; b < inner; ++b) {
      ++s;
      if (s > n) {
        s = 0;
        ran_out = true;
        break;  // the rest of this line keeps what it held
      }
      const int i = row_order ? a : b;
      const int j = row_order ? b + 1 : a + 1;
      st.W1[i][j] = st.Arr_xn[s];
    }
    if (!ran_out && s == n) s = 0;
  }
}

void fill_interpolated(NetworkState& st, bool row_order) {
  const int n = st.N_xn;
  for (int p = 1; p <= n; ++p) {
    st.Pos_xn[p] = static_cast<double>(p - 1) / static_cast<double>(n - 1) * 19624.0 + 1.0;
  }
  int s = 0;
  int k = 1;  // cells are visited with rising s, so the bracket only ever moves forward
  for_each_cell(row_order, [&](int i, int j) {
    ++s;
    const double cell = static_cast<double>(s);
    while (k < n && cell > st.Pos_xn[k]) ++k;
    const int b = k == 1 ? 2 : k;
    const double p0 = st.Pos_xn[b - 1];
    const double p1 = st.Pos_xn[b];
    const double x0 = st.Arr_xn[b - 1];
    const double x1 = st.Arr_xn[b];
    const double slope = p0 == p1 ? 0.0 : (x0 - x1) / (p0 - p1);
    const double intercept = x0 - slope * p0;
    st.W1[i][j] = cell * slope + intercept;
  });
}

}  // namespace

void fill_reservoir(NetworkState& state, int method) {
  assert(method >= 1 && method <= 6);
  assert(state.N_xn >= kMinSeriesLength && state.N_xn <= kMaxSeriesLength);
  const bool row_order = method >= 4;
  switch ((method - 1) % 3) {
    case 0:
      fill_cyclic(state, row_order);
      break;
    case 1:
      fill_one_pass(state, row_order);
      break;
    default:
      fill_interpolated(state, row_order);
      break;
  }
}

}  // namespace varkon
