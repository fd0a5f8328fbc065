/*
 * Checks the optimised engine against a literal, step-by-step version of the same calculation,
 * demanding equal doubles and not merely close ones. A test puts a series into the engine's
 * NetworkState and then runs the steps in their fixed order: initial weights, reservoir,
 * normalisation, training, test. For the comparison the state is copied at a chosen point, and the
 * literal steps carry on from the copy. Engines are kept between tests and share one set of
 * reference data, so a test has to set up the state it relies on. Further tests cover stopping,
 * resuming, thread counts, ties, overflow and refused input.
 */
#include "calculator/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "calculator/engine/hidden_outputs.h"
#include "calculator/engine/reference_data.h"
#include "calculator/engine/sigmoid.h"
#include "tests/literal_steps.h"
#include "tests/series_lines.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// The directory comes from a macro that the build has to define; without it the file does not
// compile.
const fs::path kCalculator = VARKON_CALCULATOR_DIR;

// The reference data is loaded once per test program (loading takes a while) and every engine
// computes on it.
const Reference& reference() {
  // A local static is loaded on the first call and stays for the rest of the program, so the
  // engines can go on using the returned reference.
  static const Reference loaded = load_reference(kCalculator, "Path=");
  return loaded;
}

// Tests that stop a training switch the training memo off; the others leave it on, and their
// values must not depend on it.
Engine& loaded_engine(int threads, bool memo = true) {
  // The thread count itself is the index, so counts up to 10 fit. An engine is built on first use
  // and then kept with whatever state the last test left in it.
  static std::unique_ptr<Engine> engines[11];
  auto& e = engines[threads];
  if (!e) e = std::make_unique<Engine>(reference(), threads);
  // Set on every call, not just on creation, because an earlier test may have left the kept engine
  // with the other setting.
  e->set_training_memo(memo);
  return *e;
}

void set_series(NetworkState& st, int n, const std::function<double(int)>& x) {
  st.N_xn = n;
  // Clears what a longer earlier series left beyond n. The values count from 1, so cell 0 stays 0.
  st.Arr_xn.fill(0.0);
  for (int s = 1; s <= n; ++s) st.Arr_xn[s] = x(s);
}

// `method` goes to fill_reservoir and `epochs` into the state before training; `x` gives the value
// at position s, counted from 1.
struct Case {
  const char* name;
  int n;
  int method;
  int epochs;
  std::function<double(int)> x;
};

// Runs Steps 3 to 8 on the engine and the literal steps side by side, and compares.
void expect_literal_values(Engine& engine, const Case& c) {
  NetworkState& st = engine.state();
  set_series(st, c.n, c.x);
  engine.initialize_weights();
  engine.fill_reservoir(c.method);
  // Copied once weights and reservoir are in place, so both sides start from identical numbers and
  // any later difference comes from the steps compared.
  auto literal = std::make_unique<NetworkState>(st);

  engine.compute_normalisation();
  literal::step5(*literal, engine.datasets());
  // The ranges are compared before training, so an error in the normalisation shows up here and
  // not as a puzzling difference in the weights.
  EXPECT_EQ(st.H_max, literal->H_max) << c.name;
  EXPECT_EQ(st.H_min, literal->H_min) << c.name;
  EXPECT_EQ(st.H_mean, literal->H_mean) << c.name;

  st.Epochs = literal->Epochs = c.epochs;
  // train returns true when it ran through all its epochs and false when a hook stopped it.
  EXPECT_TRUE(engine.train({}));
  literal::step7(*literal, engine.datasets());
  EXPECT_EQ(st.W2, literal->W2) << c.name;
  // The last weight change is compared as well, since it is part of the state that training leaves
  // behind.
  EXPECT_EQ(st.dW2, literal->dW2) << c.name;
  EXPECT_EQ(st.Epoch_current, c.epochs);

  engine.test();
  literal::step8(*literal, engine.datasets());
  EXPECT_EQ(st.Count_correct, literal->Count_correct) << c.name;
  EXPECT_EQ(st.Accuracy, literal->Accuracy) << c.name;
}

TEST(Engine, GivesTheLiteralValues) {
  // The lengths matter: 19625 is 785 inputs times 25 neurons, one value for each weight, while 777
  // does not even reach 785. The last case starts with 785 zeros.
  const Case cases[] = {
      {"logistic map, method 5", 19625, 5, 2, logistic},
      {"sine, method 1", 1000, 1, 1, [](int s) { return std::sin(0.1 * s); }},
      {"pseudo-random, method 3", 5000, 3, 1, pseudo_random},
      {"logistic map, method 5, N 777", 777, 5, 1, logistic},
      // Every other neuron's weights are all 0 (13 empty ranges): those keep their raw outputs.
      {"zeros then sine, method 2, N 1000", 1000, 2, 1,
       [](int s) { return s <= 785 ? 0.0 : std::sin(0.1 * s); }},
  };
  for (const auto& c : cases) expect_literal_values(loaded_engine(2), c);
}

// Every build of the reservoir sums, each checked against the sums over all 785 inputs.
TEST(Engine, EveryBuildOfTheReservoirSumsGivesTheLiteralSums) {
  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  set_series(st, 5000, pseudo_random);
  engine.initialize_weights();
  engine.fill_reservoir(3);
  const Datasets& data = engine.datasets();
  const SparseImages images = make_sparse_images(data, true);
  auto packed = std::make_unique<PackedReservoir>();
  pack_reservoir(st, *packed);
  constexpr int kImages = 3000;
  // A flat table with one row of kNeurons sums for each image, the layout in which
  // compute_raw_outputs fills its output. Image t and neuron j, both counted from 1, stand at (t -
  // 1) * kNeurons + (j - 1).
  std::vector<double> literal(std::size_t(kImages) * kNeurons);
  for (int t = 1; t <= kImages; ++t) {
    const auto x = Scale_pixels(Permute_by_T_pattern(data, data.train_image(t)));
    for (int j = 1; j <= kNeurons; ++j) {
      double s = 0.0;
      // Adds in input order, starting from 0. Rounding depends on the order of additions, and the
      // results are compared exactly, so a build that sums in another order can fail even with
      // correct weights.
      for (int i = 0; i < kInputs; ++i)
        s = s + x[std::size_t(i)] * st.W1[std::size_t(i)][std::size_t(j)];
      literal[std::size_t(t - 1) * kNeurons + std::size_t(j - 1)] = s;
    }
  }
  for (SumBuild build : {SumBuild::widest, SumBuild::avx2, SumBuild::pairs}) {
    // Allocated anew for each build, so that no sums of the previous build can hide values this
    // one did not write.
    std::vector<double> out(literal.size());
    compute_raw_outputs(images, *packed, 1, kImages, out.data(), build);
    EXPECT_EQ(out, literal) << "build " << static_cast<int>(build);
  }
}

TEST(Engine, ThreadsDoNotChangeTheValues) {
  const Case c{"pseudo-random, method 4", 3000, 4, 1, pseudo_random};
  // Indexed by the thread count, hence four places for the counts 1 to 3.
  decltype(NetworkState::W2) weights[4];
  int correct[4];
  for (int threads : {1, 2, 3}) {
    Engine& e = loaded_engine(threads);
    set_series(e.state(), c.n, c.x);
    e.initialize_weights();
    e.fill_reservoir(c.method);
    e.compute_normalisation();
    e.state().Epochs = 1;
    e.train({});
    e.test();
    weights[threads] = e.state().W2;
    correct[threads] = e.state().Count_correct;
  }
  EXPECT_EQ(weights[1], weights[2]);
  EXPECT_EQ(weights[1], weights[3]);
  EXPECT_EQ(correct[1], correct[2]);
  EXPECT_EQ(correct[1], correct[3]);

  // A new engine on the same reference data, with nothing kept yet, gives the same values.
  Engine shared(reference(), 2);
  set_series(shared.state(), c.n, c.x);
  shared.initialize_weights();
  shared.fill_reservoir(c.method);
  shared.compute_normalisation();
  shared.state().Epochs = 1;
  shared.train({});
  shared.test();
  EXPECT_EQ(shared.state().W2, weights[1]);
  EXPECT_EQ(shared.state().Count_correct, correct[1]);
}

TEST(Engine, FollowsAReservoirRefilledAfterStep5) {
  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  set_series(st, 2000, pseudo_random);
  engine.initialize_weights();
  engine.fill_reservoir(5);
  engine.compute_normalisation();
  engine.fill_reservoir(1);  // by hand, between Step 5 and Step 7
  // Taken after the refill, so the literal steps work with the new reservoir and the normalisation
  // values the state holds at that moment. An engine that reused sums worked out in Step 5 from
  // the earlier reservoir would end with other weights.
  auto literal = std::make_unique<NetworkState>(st);
  st.Epochs = literal->Epochs = 1;
  engine.train({});
  engine.test();
  literal::step7(*literal, engine.datasets());
  literal::step8(*literal, engine.datasets());
  EXPECT_EQ(st.W2, literal->W2);
  EXPECT_EQ(st.Accuracy, literal->Accuracy);
}

TEST(Engine, StopLeavesTheWeightsOfTheLastImage) {
  // Without the memo, because epochs taken from it would not ask the hook for every image and the
  // count below would no longer point at image 1234.
  Engine& engine = loaded_engine(1, false);
  NetworkState& st = engine.state();
  set_series(st, 19625, logistic);
  engine.initialize_weights();
  engine.fill_reservoir(5);
  engine.compute_normalisation();
  auto literal = std::make_unique<NetworkState>(st);
  int asked = 0;
  int epochs_started = 0;
  TrainingHooks hooks;
  hooks.epoch_started = [&](int) { ++epochs_started; };
  // Relies on being asked once for each image: the 60000 questions of epoch 1 are followed by 1234
  // in epoch 2.
  hooks.stop_requested = [&] { return ++asked == 60000 + 1234; };  // image 1234 of epoch 2
  st.Epochs = 3;
  EXPECT_FALSE(engine.train(hooks));
  EXPECT_EQ(st.Epoch_current, 2);
  EXPECT_EQ(epochs_started, 2);
  // The engine was told to run 3 epochs but ended in the second. The literal run is therefore set
  // to 2, with its last epoch cut at image 1234.
  literal->Epochs = 2;
  literal::step7(*literal, engine.datasets(), 1234);
  EXPECT_EQ(st.W2, literal->W2);
}

// How many images a one-epoch training from `start` went through before it stopped with the
// output weights of `stopped`: the literal training, image by image, holds exactly those weights
// in every unit after that many images. 0 when it never does.
int images_trained(const NetworkState& start, const Datasets& d, const NetworkState& stopped) {
  auto st = std::make_unique<NetworkState>(start);
  // The loop below updates the weights itself and needs the rate for it. It has to equal the
  // engine's rate, otherwise the weights would never meet and the result would be 0.
  st->Learning_rate = 0.2;
  for (int t = 1; t <= kTrainImages; ++t) {
    literal::forward_pass(*st, d, d.train_image(t));
    // The errors of the ten classes are all worked out before any weight moves. The factor y * (1
    // - y) is the slope of the sigmoid at output y.
    for (int k = 0; k <= 9; ++k) {
      st->Delta_y[k] =
          (d.Train_targets[t][k] - st->Output_y[k]) * st->Output_y[k] * (1 - st->Output_y[k]);
    }
    // Starts at 0 and not at 1: cell 0 is not one of the 25 neurons but has a weight to each class
    // as well.
    for (int j = 0; j <= 25; ++j) {
      for (int k = 0; k <= 9; ++k) {
        st->dW2[j][k] = st->Learning_rate * st->Delta_y[k] * st->Hidden_h[j];
        st->W2[j][k] = st->W2[j][k] + st->dW2[j][k];
      }
    }
    // Compares the weights of all classes together. If one class had stopped an image earlier than
    // another, no t would match them both, and the search would run to the end and return 0.
    if (st->W2 == stopped.W2) return t;
  }
  return 0;
}

// The calling thread asks for the stop; the units of the other threads may be further on by
// then, and all must end on the same image.
TEST(Engine, StopWithSeveralThreadsKeepsEveryUnitOnTheSameImage) {
  for (int threads : {2, 3}) {
    Engine& engine = loaded_engine(threads, false);
    NetworkState& st = engine.state();
    set_series(st, 19625, logistic);
    engine.initialize_weights();
    engine.fill_reservoir(5);
    engine.compute_normalisation();
    st.Epochs = 1;
    // Must be copied before training, as the search has to replay every image from the initial
    // weights.
    const auto start = std::make_unique<NetworkState>(st);
    TrainingHooks hooks;
    int asked = 0;
    hooks.stop_requested = [&] { return ++asked == 500; };
    EXPECT_FALSE(engine.train(hooks));
    const int reached = images_trained(*start, engine.datasets(), st);
    // One bound covers two faults: the value is below 500 if the training stopped too early, and 0
    // if the units ended on different images. It may exceed 500, as other threads can be ahead
    // when the stop is asked for.
    EXPECT_GE(reached, 500) << threads << " threads";
  }
}

TEST(Engine, ResumedTrainingGivesTheValuesOfAFreshOne) {
  // Goes through all steps from the initial weights each time, as a user would, so any saving has
  // to come from the engine's memo. The epochs reported by the hook reveal how much was really
  // run.
  auto train = [](Engine& e, int epochs) {
    e.initialize_weights();
    e.fill_reservoir(2);
    e.compute_normalisation();
    e.state().Epochs = epochs;
    std::vector<int> started;
    TrainingHooks hooks;
    hooks.epoch_started = [&](int epoch) { started.push_back(epoch); };
    EXPECT_TRUE(e.train(hooks));
    e.test();
    return std::make_tuple(e.state().W2, e.state().dW2, e.state().Accuracy, started);
  };
  // The yardstick runs with the memo off and on another thread count, so neither of the two can
  // have shaped the values it gives.
  Engine& fresh = loaded_engine(1, false);
  Engine& memo = loaded_engine(2, true);
  set_series(fresh.state(), 4000, pseudo_random);
  set_series(memo.state(), 4000, pseudo_random);
  const auto three = train(memo, 3);
  EXPECT_EQ(std::get<3>(three), (std::vector<int>{1, 2, 3}));
  const auto two = train(memo, 2);  // kept after epoch 2 of the run above
  // An epoch taken from the memo is still reported, as the single epoch 2 here and as the 3 that
  // precedes the trained epoch 4 below.
  EXPECT_EQ(std::get<3>(two), std::vector<int>{2});
  const auto four = train(memo, 4);  // resumes after epoch 3 and trains one more
  EXPECT_EQ(std::get<3>(four), (std::vector<int>{3, 4}));
  for (auto [epochs, resumed] : {std::pair{2, two}, std::pair{4, four}}) {
    const auto scratch = train(fresh, epochs);
    EXPECT_EQ(std::get<0>(resumed), std::get<0>(scratch)) << epochs;
    EXPECT_EQ(std::get<1>(resumed), std::get<1>(scratch)) << epochs;
    EXPECT_EQ(std::get<2>(resumed), std::get<2>(scratch)) << epochs;
  }
  // Another series starts afresh.
  set_series(memo.state(), 4000, logistic);
  // The kept weights belong to the earlier series, so the list must begin at 1 again although the
  // epoch counts and the other steps are the same.
  EXPECT_EQ(std::get<3>(train(memo, 2)), (std::vector<int>{1, 2}));
}

TEST(Engine, AllZeroSeriesPredictsOneClassForEveryImage) {
  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  set_series(st, 100, [](int) { return 0.0; });
  engine.initialize_weights();
  engine.fill_reservoir(1);
  engine.compute_normalisation();
  // With every weight 0 the raw outputs are 0 and their range is empty, a range that cannot be
  // divided by. The neurons then contribute nothing, and the outputs depend on W2[0] alone.
  for (int j = 1; j <= 25; ++j) EXPECT_EQ(st.H_max[j] - st.H_min[j], 0.0);
  st.Epochs = 1;
  engine.train({});
  engine.test();
  // Starting at 1 and replacing only on a strictly larger output lets class 1 win a tie, the rule
  // that the next test checks on the engine.
  int best = 1;
  for (int k = 0; k < 10; ++k) {
    if (Sigmoid(st.W2[0][k]) > Sigmoid(st.W2[0][best])) best = k;
  }
  int share = 0;
  // If one class is predicted for every image, the correct ones are exactly the test images with
  // that label.
  for (int t = 1; t <= 10000; ++t) share += engine.datasets().Test_labels[t] == best;
  EXPECT_EQ(st.Count_correct, share);
}

TEST(Engine, UntrainedOutputsTieAndClassOneWins) {
  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  set_series(st, 19625, logistic);
  engine.initialize_weights();
  engine.fill_reservoir(5);
  engine.compute_normalisation();
  engine.test();  // every W2 cell 0.5: all ten outputs equal
  int ones = 0;
  for (int t = 1; t <= 10000; ++t) ones += engine.datasets().Test_labels[t] == 1;
  EXPECT_EQ(st.Count_correct, ones);
  EXPECT_EQ(st.Count_tested, 10000);
  // Accuracy is held in percent and written as a fraction with four decimals: 1135 of the 10000
  // images show a 1, which is 11.35 and becomes 0.1135.
  EXPECT_EQ(Engine::varkon_text(st.Accuracy, '.'), "0.1135");
}

TEST(Engine, RefusesStepsOutOfOrderAndHugeSeries) {
  // This engine has gone through no step at all, so both calls must be refused instead of working
  // on an empty state.
  Engine fresh(1);
  EXPECT_THROW(fresh.compute_normalisation(), std::runtime_error);
  EXPECT_THROW(fresh.test(), std::runtime_error);

  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  // The largest value is 100 * 1e306 = 1e308, still a finite double. The overflow arises only when
  // such values are summed, which is the case to be caught.
  set_series(st, 100, [](int s) { return s * 1e306; });
  engine.initialize_weights();
  engine.fill_reservoir(4);
  try {
    engine.compute_normalisation();
    FAIL() << "sums of such values overflow";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  // Back to an ordinary series on the same engine: after the refused step the normalisation must
  // work again, which leaves Epochs = 0 as the reason for the last error.
  set_series(st, 100, logistic);
  engine.initialize_weights();
  engine.fill_reservoir(4);
  engine.compute_normalisation();
  st.Epochs = 0;
  EXPECT_THROW(engine.train({}), std::runtime_error);
}

// Values the arithmetic cannot carry end the step with the error that names them, wherever they
// arise; the vector code checks them where it makes them.
TEST(Engine, OverflowsAreNamedWhereTheyArise) {
  struct Overflow {
    const char* name;
    // Applied this late because the setup steps would overwrite the spoilt ranges and weights.
    std::function<void(NetworkState&)> spoil;  // applied after Step 5
    bool in_training;
    const char* message;
  };
  // Dividing by a range of 4.9e-324 takes even small differences past the largest double, about
  // 1.8e308. The infinite weight is set for the test step, to show that the check there does not
  // depend on training.
  const Overflow cases[] = {
      {"a range of one denormal unit",
       [](NetworkState& st) { st.H_min[3] = 0.0, st.H_max[3] = 4.9e-324; }, true,
       "a normalised neuron output overflowed"},
      {"an output weight far below", [](NetworkState& st) { st.W2[0][2] = -1e300; }, true,
       "the output sum of class 2 overflowed"},
      {"an infinite output weight", [](NetworkState& st) { st.W2[0][4] = 1.0 / 0.0; }, false,
       "an output sum overflowed"},
  };
  Engine& engine = loaded_engine(2);
  NetworkState& st = engine.state();
  for (const auto& c : cases) {
    // Builds the whole state anew for each case, so the damage done by one does not reach the
    // next.
    set_series(st, 1000, logistic);
    engine.initialize_weights();
    engine.fill_reservoir(1);
    engine.compute_normalisation();
    st.Epochs = 1;
    c.spoil(st);
    try {
      if (c.in_training) {
        engine.train({});
      } else {
        engine.test();
      }
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// Step 6 reads the digits at the start of the text and ignores what follows, as in 25x. Text
// without a number and counts below 1 give 1, while counts over 1000000 are refused, including one
// too large for a 32-bit integer.
TEST(Engine, TextsOfStep6AndStep9) {
  EXPECT_EQ(epochs_from_text("0"), 1);
  EXPECT_EQ(epochs_from_text("-5"), 1);
  EXPECT_EQ(epochs_from_text("abc"), 1);
  EXPECT_EQ(epochs_from_text("25x"), 25);
  EXPECT_EQ(epochs_from_text(""), 1);
  // Beyond what a training may take, a count is refused rather than run for ever.
  EXPECT_EQ(epochs_from_text("1000000"), 1000000);
  EXPECT_THROW(epochs_from_text("1000001"), std::runtime_error);
  EXPECT_THROW(epochs_from_text("99999999999"), std::runtime_error);
  EXPECT_EQ(Engine::varkon_text(91.23, '.'), "0.9123");
  EXPECT_EQ(Engine::varkon_text(100.0, ','), "1,0000");
  // Worked out the way an accuracy is, since 9123.0 / 10000 * 100 may differ from 91.23 in its
  // last bits and must still give the same text.
  EXPECT_EQ(Engine::varkon_text(9123.0 / 10000 * 100, '.'), "0.9123");
}

}  // namespace
}  // namespace varkon
