// A set of outputs saved together: whole under their names or, after a failure, every file of
// before as it was and no temporary left; a rename that fails names what is new and what stale.

#include "common/output_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_lines.h"
#include "tests/full_disk.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// Clears what an earlier run or an earlier case left under the same name, so that names_in lists
// only what the current test made.
fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "varkon_output_set_test" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Sorted because a directory iterator promises no order. Folders are listed too, but not what is
// in them.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputSet, SavesEveryFileUnderItsNameInTheOrderAdded) {
  const fs::path dir = fresh_folder("whole");
  write_file_atomically(dir / "m_ep1.npy", "old");
  OutputSet set;
  set.add(dir / "m_ep1.npy", "ep1");
  set.add(dir / "m_values.txt", "values");
  // Nothing under the names before save(): the old file is still the old one.
  EXPECT_EQ(read_file_bytes(dir / "m_ep1.npy"), "old");
  // The paths come back in the order of the add() calls, and the listing below shows that no
  // temporary outlives a successful save.
  EXPECT_EQ(set.save(), (std::vector<fs::path>{dir / "m_ep1.npy", dir / "m_values.txt"}));
  EXPECT_EQ(read_file_bytes(dir / "m_ep1.npy"), "ep1");
  EXPECT_EQ(read_file_bytes(dir / "m_values.txt"), "values");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"m_ep1.npy", "m_values.txt"}));
}

TEST(OutputSet, AWriteThatFailsLeavesTheSetOfBeforeAndNoTemporary) {
  struct Case {
    const char* name;
    std::size_t fails_at;  // the file whose write fails
  };
  // When the first write fails no other file has been taken yet; when the last fails, two earlier
  // ones have been and must leave no trace.
  const Case cases[] = {{"the first", 0}, {"the last", 2}};
  for (const Case& c : cases) {
    const fs::path dir = fresh_folder("failed_write");
    const std::vector<std::string> files = {"m_ep1.npy", "m_ep2.npy", "m_li.npy"};
    for (const auto& file : files) write_file_atomically(dir / file, "before");
    {
      // The inner block ends the life of the set before the folder is looked at, so whatever its
      // destructor clears away is gone by then. FullDisk is declared after it and therefore ends
      // first.
      OutputSet set;
      const testing::FullDisk full(100);
      try {
        for (std::size_t k = 0; k < files.size(); ++k) {
          // The 200 bytes exceed the limit of 100, the 50 bytes of the others do not. save() is
          // not called at all: the failure has to come out of add(), which therefore writes the
          // contents already.
          set.add(dir / files[k], std::string(k == c.fails_at ? 200 : 50, 'x'));
        }
        ADD_FAILURE() << c.name << ": a write beyond the limit was taken";
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        // The message must give the final name the caller asked for, followed by the system's own
        // words for the error.
        EXPECT_NE(text.find("\"" + (dir / files[c.fails_at]).string() + "\": File too large"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("none of the files was saved"), std::string::npos) << text;
      }
    }
    for (const auto& file : files) EXPECT_EQ(read_file_bytes(dir / file), "before") << c.name;
    EXPECT_EQ(names_in(dir), files) << c.name;
  }
}

TEST(OutputSet, ARenameThatFailsNamesTheFilesSavedAndThoseLeftFromBefore) {
  const fs::path dir = fresh_folder("failed_rename");
  write_file_atomically(dir / "m_li.npy", "before");
  fs::create_directory(dir / "m_ep2.npy");  // a folder in the place of a file: no rename over it
  // With something inside, the folder cannot be taken away by a plain remove either.
  fs::create_directory(dir / "m_ep2.npy" / "inside");
  try {
    OutputSet set;
    // The four files meet three fates. m_ep1.npy is renamed before the failure and is new;
    // m_ep2.npy fails and m_li.npy is no longer tried, and both names held something before, so
    // they are stale; m_values.txt had no predecessor and is simply not saved.
    set.add(dir / "m_ep1.npy", "new");
    set.add(dir / "m_ep2.npy", "new");
    set.add(dir / "m_li.npy", "new");
    set.add(dir / "m_values.txt", "new");
    set.save();
    ADD_FAILURE() << "a rename over a folder was taken";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    const auto named = [&](const char* file) { return "\"" + (dir / file).string() + "\""; };
    EXPECT_NE(text.find("to " + named("m_ep2.npy") + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("saved: " + named("m_ep1.npy") + ";"), std::string::npos) << text;
    EXPECT_NE(text.find("(stale): " + named("m_ep2.npy") + ", " + named("m_li.npy") + ";"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("not saved: " + named("m_values.txt")), std::string::npos) << text;
  }
  EXPECT_EQ(read_file_bytes(dir / "m_ep1.npy"), "new");
  // Nothing stood in the way of this rename, so the old content shows that save() stops at the
  // first failure instead of going on with the rest.
  EXPECT_EQ(read_file_bytes(dir / "m_li.npy"), "before");
  // Neither m_values.txt nor a temporary of the files not renamed may be left in the folder.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"m_ep1.npy", "m_ep2.npy", "m_li.npy"}));
}

}  // namespace
}  // namespace varkon
