/*
 * Finds the files of a data folder that can be mapped and explains which others were passed over.
 * One recursive search does the walking, and the two public finders differ just in the test on the
 * file name they hand it. Outputs of earlier runs are recognised by their path and skipped, so a
 * second run over the same folder does not take them as input. The message about passed-over files
 * walks the folder separately and builds its text from a count and the first file met.
 */
#include "launcher/maps/file_list.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace varkon {

namespace {

// The extension from the last dot of the name, in lower case; empty without a dot.
std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The cast matters for names with bytes above 127: tolower is undefined for negative values
  // other than EOF.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Appends every file below `folder` whose name `takes`, depth first, entries by name; the
// Launcher's own outputs are left out.
void find_files(const std::filesystem::path& folder,
                const std::function<bool(const std::string&)>& takes,
                std::vector<std::string>& list) {
  // With the error code, a folder that cannot be opened yields no entries instead of ending the
  // search with an exception.
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    // A link to a folder is not followed: it could lead back up and never end.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      find_files(entry.path(), takes, list);
      continue;
    }
    if (!takes(entry.path().filename().string())) continue;
    const std::string full = entry.path().string();
    if (!is_launcher_output(full)) list.push_back(full);
  }
}

// The extension from the last dot of a name, as it stands; empty without a dot.
std::string exact_extension(const std::string& name) {
  // Unlike the path's own extension(), this treats a name such as ".txt" as having the extension
  // ".txt".
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

// Looks at the whole path, so a folder with the mark in its name hides the files below it too.
bool is_launcher_output(const std::string& path) {
  return path.find("METHOD=") != std::string::npos;
}

void Find_txt_files(const std::filesystem::path& folder, const std::string& extension,
                    std::vector<std::string>& list) {
  find_files(
      folder, [&](const std::string& name) { return exact_extension(name) == extension; }, list);
}

bool is_image_file_name(const std::filesystem::path& path) {
  static constexpr const char* kImages[] = {".png",  ".tif", ".tiff", ".jpg",
                                            ".jpeg", ".bmp", ".npy"};
  const std::string extension = lower_extension(path);
  return std::find(std::begin(kImages), std::end(kImages), extension) != std::end(kImages);
}

void find_matrix_files(const std::filesystem::path& folder, bool images,
                       std::vector<std::string>& list) {
  find_files(
      folder,
      [&](const std::string& name) {
        // The text extension must match exactly while images match in either case: "A.TXT" is left
        // out, "A.PNG" is taken.
        return exact_extension(name) == ".txt" || (images && is_image_file_name(name));
      },
      list);
}

std::string other_data_files(const std::filesystem::path& folder, bool images) {
  static constexpr const char* kData[] = {".csv", ".tsv", ".dat", ".gif"};
  long count = 0;
  bool any_image = false;  // a file --images would map
  std::string first;
  std::error_code ec;
  // An error ends the walk quietly, and the message then covers what was found up to that point.
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string path = it->path().string();
    if (is_launcher_output(path)) continue;
    const bool image = is_image_file_name(it->path());
    const std::string extension = lower_extension(it->path());
    // With images wanted, pictures are input and not passed over.
    if (images && image) continue;
    if (!image && std::find(std::begin(kData), std::end(kData), extension) == std::end(kData)) {
      continue;
    }
    any_image = any_image || image;
    if (count++ == 0) first = path;
  }
  if (count == 0) return {};
  // One file reads: 1 file of the folder, "a.csv" passed over. Three read: 3 files of the folder,
  // "a.csv" the first, passed over.
  std::string text = std::to_string(count) + (count == 1 ? " file" : " files") +
                     " of the folder, \"" + first + "\"" + (count == 1 ? "" : " the first,") +
                     " passed over: matrix files are .txt files of values separated by blanks, "
                     "tabs, commas or semicolons, one row a line";
  if (images) {
    text += ", pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files";
  } else if (any_image) {
    text += "; --images maps the pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files too";
  }
  return text;
}

// With 5 files, 7 and 0 both become 1. An empty list also gives 1, so the caller must check for
// emptiness before indexing.
int normalise_file_number(int n, int count) {
  return n < 1 || n > count ? 1 : n;
}

}  // namespace varkon
