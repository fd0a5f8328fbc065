#pragma once
// The list of matrix files of a data folder.

#include <filesystem>
#include <string>
#include <vector>

namespace varkon {

inline constexpr const char* kLastFilesName = "Last_files.txt";

// True for a file the Launcher saved: every output's name carries the run's "METHOD=" (the
// result list, the maps, their pictures and the window's snapshot), and so does a folder of
// them. Such a file is never taken as a matrix of a later run.
bool is_launcher_output(const std::string& path);

// Appends to `list` every file below `folder` whose extension (from the last dot of its name)
// is exactly `extension`, depth first: a subfolder's files stand where the subfolder was met.
// The Launcher's own outputs are left out. Entries are visited by name, so the list is the same
// on every run.
void Find_txt_files(const std::filesystem::path& folder, const std::string& extension,
                    std::vector<std::string>& list);

// Whether the name ends as a file the batch maps with --images: a picture (.png, .tif, .tiff,
// .jpg, .jpeg, .bmp) or a NumPy array (.npy), in any case (a camera writes .JPG).
bool is_image_file_name(const std::filesystem::path& path);

// The batch's list: what Find_txt_files lists for ".txt" and, with `images`, the files
// is_image_file_name takes too, each where its name falls in the same walk.
void find_matrix_files(const std::filesystem::path& folder, bool images,
                       std::vector<std::string>& list);

// What of the folder looks like data but is not listed (.csv, .tsv, .dat and, without
// `images`, pictures and .npy files; not the Launcher's outputs): "2 files of the folder,
// "a.csv" the first, passed over: ..." with what the batch lists, and how to have pictures and
// .npy files mapped when one is among them; empty when there is none.
std::string other_data_files(const std::filesystem::path& folder, bool images);

// File number n (from 1) of a list of `count`: anything outside 1..count is 1.
int normalise_file_number(int n, int count);

}  // namespace varkon
