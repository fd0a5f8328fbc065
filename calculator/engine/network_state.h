#pragma once
// The network that one series is measured with: 785 inputs (index 0 is the bias), a reservoir of
// 25 neurons (index 0 of the hidden layer is its bias) and 10 output classes. Every array has the
// fixed size of the largest case and is indexed as the window and the steps index it, from 1 for
// series values and neurons, with index 0 for the biases.

#include <array>

#include "common/column_reading.h"

namespace varkon {

inline constexpr int kInputs = 785;                         // 0 = bias, 1..784 = pixels
inline constexpr int kNeurons = 25;                         // reservoir neurons 1..25
inline constexpr int kHidden = 26;                          // 0 = bias, 1..25 = neurons
inline constexpr int kClasses = 10;                         // digits 0..9
inline constexpr int kReservoirCells = kInputs * kNeurons;  // 19625
static_assert(kReservoirCells == kMaxSeriesLength);

struct NetworkState {
  std::array<double, kMaxSeriesLength + 1> Arr_xn{};  // the series, 1..N_xn
  int N_xn = 0;
  std::array<std::array<double, kHidden>, kInputs> W1{};  // W1[i][j], j = 1..25 ([i][0] unused)
  std::array<std::array<double, kClasses>, kHidden> W2{};
  std::array<std::array<double, kClasses>, kHidden> dW2{};
  std::array<double, kInputs> Input_x{};
  std::array<double, kHidden> Hidden_h{};
  std::array<double, kClasses> Output_y{};
  std::array<double, kClasses> Delta_y{};
  std::array<double, kHidden> H_max{};
  std::array<double, kHidden> H_min{};
  std::array<double, kHidden> H_mean{};  // 1..25
  std::array<double, kMaxSeriesLength + 1> Pos_xn{};
  double Learning_rate = 0.2;
  int Epochs = 0;  // 0 until the epoch count has been taken
  int Epoch_current = 0;
  int Count_correct = 0;
  int Count_tested = 0;
  double Accuracy = 0.0;
};

}  // namespace varkon
