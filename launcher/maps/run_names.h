#pragma once
// Names of the Launcher's output files, all beside the matrix file and all carrying the run's
// parameters (and "METHOD=", which keeps them out of the file list of a later run).

#include <filesystem>
#include <string>

#include "map/kernel.h"
#include "map/preprocessing.h"

namespace varkon {

// The parameters of a run that name its outputs, as the user gave them (texts as they stand).
struct RunSettings {
  KernelType kernel = KernelType::CIR_R;
  std::string S_text = std::to_string(kStepOption.fallback);     // Edit1
  std::string R_text = std::to_string(kRadiusOption.fallback);   // Edit6
  std::string DL_text = std::to_string(kOffsetOption.fallback);  // Edit9
  std::string Nth_text = "30";                                   // Edit3
  bool remove_mean = false;                                      // CheckBox7
  bool remove_constant = false;                                  // CheckBox11
  std::string mean_text;      // Edit11, the mean as the window shows it
  std::string constant_text;  // Edit12, the constant removed
};

// What is subtracted from the matrix before it is cut: "none", "the mean subtracted",
// "C subtracted" or "the mean and C subtracted", C the constant as given.
std::string preprocessing_text(const RunSettings& settings);

// Everything an output's name carries: the settings, the matrix and what the run made of them.
struct RunParameters : RunSettings {
  std::filesystem::path matrix_path;  // the open matrix file (Label8)
  int Row_count = 0;
  int Col_count = 0;
  int Int_count = 0;
  std::string ep1;          // init line 0
  std::string ep2;          // init line 1
  std::string method_line;  // init line 3, "METHOD=n"
};

// The matrix path without ".txt" (a picture's or a .npy file's with its extension's dot made
// "_"), "_", the leading word, "_", the run tag fields; every "." and "," of the file name made
// "_"; then ".txt". Only the file name changes: the folder stays as it
// is, so the outputs always land beside the matrix file.
std::string Make_run_tag(const RunParameters& p, const std::string& leading_word);

// The same with ".bmp" for ".txt".
std::string bitmap_name(const std::string& run_tag_name);

// "_DelSr" when the mean is removed, else "_NS"; then "_NoRot".
std::string preprocessing_suffix(bool remove_mean);

// The result list file: the matrix path without ".txt" (as for Make_run_tag), the preprocessing
// suffix, "_RC" rows "n" columns, "_S", "_2DR", "_IC", "_CC1", "_DL", "_NP" and the epochs and
// method, texts as they stand.
std::string result_list_file_name(const RunParameters& p);

}  // namespace varkon
