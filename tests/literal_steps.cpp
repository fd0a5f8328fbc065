/*
 * Runs the network one image at a time, with all state kept in NetworkState. An image's bytes are
 * permuted, scaled to 0..1 and summed through W1 into Hidden_h, then through W2 into Output_y.
 * step5 must come first, since forward_pass normalises with the H_min, H_max and H_mean it leaves;
 * step7 then trains W2 alone, and step8 counts correct test answers.
 */
#include "tests/literal_steps.h"

#include "calculator/engine/sigmoid.h"

namespace varkon {

std::array<std::uint8_t, kInputs> Permute_by_T_pattern(const Datasets& data,
                                                       const std::uint8_t* record) {
  std::array<std::uint8_t, kInputs> out{};
  out[0] = 1;
  for (int q = 1; q <= kPixels; ++q) {
    const PixelPair p = data.T_pattern_pairs[std::size_t(q)];
    // Pixels lie column by column, 28 to a column, counted from 1: column 2, row 3 reads
    // record[31].
    out[std::size_t(q)] = record[(p.column - 1) * 28 + p.row];
  }
  return out;
}

std::array<double, kInputs> Scale_pixels(const std::array<std::uint8_t, kInputs>& bytes) {
  std::array<double, kInputs> out{};
  out[0] = 1.0;
  for (int q = 1; q <= kPixels; ++q) out[std::size_t(q)] = bytes[std::size_t(q)] / 255.0;
  return out;
}

}  // namespace varkon

namespace varkon::literal {

namespace {

// Leaves the sum in Hidden_h[j] too, where callers normalise it in place. Adding in order of i
// matters, as another order can round differently.
double raw_output(NetworkState& st, int j) {
  st.Hidden_h[j] = 0;
  for (int i = 0; i <= 784; ++i) st.Hidden_h[j] = st.Hidden_h[j] + st.Input_x[i] * st.W1[i][j];
  return st.Hidden_h[j];
}

// A unit with no range would divide by zero, so callers keep its raw sum; forward_pass then
// subtracts no mean either.
bool range_empty(const NetworkState& st, int j) {
  return st.H_max[j] - st.H_min[j] == 0.0;
}

}  // namespace

void forward_pass(NetworkState& st, const Datasets& d, const std::uint8_t* record) {
  st.Input_x = Scale_pixels(Permute_by_T_pattern(d, record));
  for (int j = 1; j <= 25; ++j) {
    raw_output(st, j);
    if (!range_empty(st, j)) {
      st.Hidden_h[j] =
          (st.Hidden_h[j] - st.H_min[j]) / (st.H_max[j] - st.H_min[j]) - 0.5 - st.H_mean[j];
    }
  }
  st.Hidden_h[0] = 1.0;
  for (int k = 0; k <= 9; ++k) {
    st.Output_y[k] = 0;
    for (int j = 0; j <= 25; ++j) st.Output_y[k] = st.Output_y[k] + st.Hidden_h[j] * st.W2[j][k];
    st.Output_y[k] = Sigmoid(st.Output_y[k]);
  }
}

void step5(NetworkState& st, const Datasets& d) {
  for (int j = 0; j <= 25; ++j) {
    st.H_max[j] = 0.0;
    st.H_min[j] = 100.0;
  }
  for (int t = 1; t <= 60000; ++t) {
    st.Input_x = Scale_pixels(Permute_by_T_pattern(d, d.train_image(t)));
    st.Hidden_h[0] = st.H_max[0] = st.H_min[0] = 1.0;
    for (int j = 1; j <= 25; ++j) {
      const double h = raw_output(st, j);
      if (h > st.H_max[j]) st.H_max[j] = h;
      if (h < st.H_min[j]) st.H_min[j] = h;
    }
  }
  // The means need a second pass because they use the ranges final only after all 60000 images;
  // the first 1000 images supply them.
  for (int j = 1; j <= 25; ++j) {
    double sum = 0.0;
    for (int t = 1; t <= 1000; ++t) {
      st.Input_x = Scale_pixels(Permute_by_T_pattern(d, d.train_image(t)));
      raw_output(st, j);
      if (!range_empty(st, j)) {
        st.Hidden_h[j] = (st.Hidden_h[j] - st.H_min[j]) / (st.H_max[j] - st.H_min[j]) - 0.5;
      }
      sum = sum + st.Hidden_h[j];
    }
    st.H_mean[j] = sum / 1000;
  }
}

void step7(NetworkState& st, const Datasets& d, int last_image) {
  st.Learning_rate = 0.2;
  st.Epoch_current = 0;
  // Epochs must be at least 1, because the loop ends only when the two counts are equal.
  do {
    st.Epoch_current = st.Epoch_current + 1;
    const int images = st.Epoch_current == st.Epochs ? last_image : 60000;
    for (int t = 1; t <= images; ++t) {
      forward_pass(st, d, d.train_image(t));
      for (int k = 0; k <= 9; ++k) {
        // With target 1 and output 0.8 the delta is 0.2 * 0.8 * 0.2 = 0.032. W2 changes after each
        // image, so the next one sees the new weights.
        st.Delta_y[k] =
            (d.Train_targets[t][k] - st.Output_y[k]) * st.Output_y[k] * (1 - st.Output_y[k]);
      }
      for (int j = 0; j <= 25; ++j) {
        for (int k = 0; k <= 9; ++k) {
          st.dW2[j][k] = st.Learning_rate * st.Delta_y[k] * st.Hidden_h[j];
          st.W2[j][k] = st.W2[j][k] + st.dW2[j][k];
        }
      }
    }
  } while (st.Epoch_current != st.Epochs);
}

void step8(NetworkState& st, const Datasets& d) {
  st.Count_correct = 0;
  st.Count_tested = 0;
  for (int t = 1; t <= 10000; ++t) {
    forward_pass(st, d, d.test_image(t));
    // Starting at 1 with a strict comparison, output 1 wins any tie for the largest; otherwise the
    // lowest tied index wins.
    int best = 1;
    st.Count_tested = st.Count_tested + 1;
    for (int k = 0; k <= 9; ++k) {
      if (st.Output_y[k] > st.Output_y[best]) best = k;
    }
    if (d.Test_labels[t] == best) st.Count_correct = st.Count_correct + 1;
  }
  st.Accuracy = static_cast<double>(st.Count_correct) / st.Count_tested * 100;
}

}  // namespace varkon::literal
