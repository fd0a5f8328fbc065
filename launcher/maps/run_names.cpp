/*
 * Builds output names from the matrix path and the run's parameters. Both name builders split the
 * path first, so the folder is carried over untouched and only the file name grows. Make_run_tag
 * also cleans the name of dots and commas, while result_list_file_name keeps the texts as given.
 */
#include "launcher/maps/run_names.h"

#include "common/init_file.h"

namespace varkon {

namespace {

// The folder (with its separator) and the file name without any ".txt". Another kind keeps its
// extension after a "_" ("photo.png" gives "photo_png"): the outputs of photo.png, photo.tif and
// photo.txt side by side must not overwrite one another's.
std::pair<std::string, std::string> split_matrix_path(const std::filesystem::path& path) {
  const std::string full = path.string();
  const auto slash = full.rfind('/');
  // Without a slash the folder is empty and the whole path is the name. The dot is then looked for
  // in the name alone, so a dotted folder is no extension.
  const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  std::string name = full.substr(folder.size());
  const auto dot = name.rfind('.');
  // A name whose only dot leads it, such as ".png", has no extension to convert. The comparison is
  // case-sensitive: "m.TXT" becomes "m_TXT".
  if (dot == std::string::npos || dot == 0 || name.substr(dot) == ".txt") {
    return {folder, remove_all(name, ".txt")};
  }
  name[dot] = '_';
  return {folder, name};
}

std::string run_tag_fields(const RunParameters& p) {
  std::string tag;
  // "Init_" depends on the constant alone, so a run that removes just the mean starts with
  // "Init_RemM(".
  if (!p.remove_constant) tag += "Init_";
  if (p.remove_mean) tag += "RemM(" + p.mean_text + ")_";
  if (p.remove_constant) tag += "RemC(" + p.constant_text + ")_";
  tag += std::string(kernel_type_name(p.kernel)) + "_";
  tag += std::to_string(p.Row_count) + "n" + std::to_string(p.Col_count);
  tag += "_S(" + p.S_text + ")";
  tag += "_R(" + p.R_text + ")";
  tag += "_IC(" + std::to_string(p.Int_count) + ")";
  tag += "_DL(" + p.DL_text + ")";
  tag += "_Nth(" + p.Nth_text + ")";
  tag += "_Ep1(" + p.ep1 + ")_Ep2(" + p.ep2 + ")_";
  tag += p.method_line;
  return tag;
}

}  // namespace

std::string Make_run_tag(const RunParameters& p, const std::string& leading_word) {
  auto [folder, name] = split_matrix_path(p.matrix_path);
  name += "_" + leading_word + "_" + run_tag_fields(p);
  // Has to come before the folder and the closing ".txt" are joined on, or their dots would be
  // replaced too. A mean of "0,25" ends up as "RemM(0_25)".
  for (char& c : name) {
    if (c == '.' || c == ',') c = '_';
  }
  return folder + name + ".txt";
}

std::string preprocessing_text(const RunSettings& s) {
  // Calls the overload with three arguments, not itself.
  return preprocessing_text(s.remove_mean, s.remove_constant, s.constant_text);
}

std::string bitmap_name(const std::string& run_tag_name) {
  std::string name = run_tag_name;
  // Only an ending ".txt" is exchanged; a name without one comes back unchanged.
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
    name.replace(name.size() - 4, 4, ".bmp");
  }
  return name;
}

std::string preprocessing_suffix(bool remove_mean) {
  return std::string(remove_mean ? "_DelSr" : "_NS") + "_NoRot";
}

std::string result_list_file_name(const RunParameters& p) {
  auto [folder, name] = split_matrix_path(p.matrix_path);
  // For m.txt with 200 rows, 300 columns and the mean kept, the name starts
  // "m_NS_NoRot_RC200n300".
  return folder + name + preprocessing_suffix(p.remove_mean) + "_RC" + std::to_string(p.Row_count) +
         "n" + std::to_string(p.Col_count) + "_S" + p.S_text + "_2DR" + p.R_text + "_IC" +
         std::to_string(p.Int_count) + "_CC1" + "_DL" + p.DL_text + "_NP" + p.Nth_text +
         "_Varkon(" + p.ep1 + ")_Varkon(" + p.ep2 + ")_" + p.method_line + ".txt";
}

}  // namespace varkon
