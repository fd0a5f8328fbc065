/*
 * Exercises folder cloning and clearing, the process pool, the sharing out of threads and the area
 * lock against real files and real child processes. Each test that touches the disk works in a
 * folder from fresh_dir under a name of its own, so tests do not meet each other's files. Children
 * run in that folder, and what they leave there is read back once the pool counts none running.
 * The clone tests tell a shared file from a copied one by its inode number.
 */
#include "platform/processes/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/text_lines.h"
#include "platform/processes/area_lock.h"
#include "tests/test_files.h"

namespace varkon::platform {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_pool_test", name);
}

// Two hard links to one file have the same inode number and a copy has another, which comparing
// bytes cannot show. stat follows symbolic links, so a link to the original would give the
// original's number too.
ino_t inode(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_ino;
}

TEST(WorkerPool, CloneIsACompleteCopySharingTheLargeReadOnlyFiles) {
  const fs::path dir = fresh_dir("clone");
  const fs::path from = dir / "template";
  // DATA, DATA_RESULT and Results get no files here, so the clone has to carry over empty folders
  // as well.
  for (const char* sub : {"DATA", "DATA_RESULT", "Results", "MNIST_10", "T_pattern"}) {
    fs::create_directories(from / sub);
  }
  write_lines(from / "Init.txt", {"4", "1", "AUTO=YES", "METHOD=1", "N=19625", "Path="});
  write_lines(from / "Varkon", {"program"});
  write_lines(from / "MNIST_10" / "train-images.idx3-ubyte", {"digits"});
  write_lines(from / "T_pattern" / "T-pattern-3.VM", {"784"});
  copy_folder_tree(from, dir / "1_Potok", "Varkon");
  for (const char* f :
       {"Init.txt", "Varkon", "MNIST_10/train-images.idx3-ubyte", "T_pattern/T-pattern-3.VM"}) {
    EXPECT_EQ(read_file_bytes(dir / "1_Potok" / f), read_file_bytes(from / f)) << f;
  }
  for (const char* sub : {"DATA", "DATA_RESULT", "Results"}) {
    EXPECT_TRUE(fs::is_directory(dir / "1_Potok" / sub)) << sub;
  }
  // The program and the digits are shared; the init file is the worker's own.
  EXPECT_EQ(inode(dir / "1_Potok" / "Varkon"), inode(from / "Varkon"));
  EXPECT_EQ(inode(dir / "1_Potok/MNIST_10/train-images.idx3-ubyte"),
            inode(from / "MNIST_10/train-images.idx3-ubyte"));
  // With a shared inode, a write in place to one worker's Init.txt would also change the template.
  EXPECT_NE(inode(dir / "1_Potok" / "Init.txt"), inode(from / "Init.txt"));
  // Never merged into a folder that is already there.
  EXPECT_THROW(copy_folder_tree(from, dir / "1_Potok", "Varkon"), std::runtime_error);
  EXPECT_THROW(copy_folder_tree(dir / "missing", dir / "2_Potok", "Varkon"), std::runtime_error);
}

// A Clone killed half way leaves nothing under the worker folder's name (a later resume would
// trust a file cut short), and the next Clone makes the folder whole.
TEST(WorkerPool, ACloneKilledHalfWayLeavesNoFolderToTrust) {
  const fs::path dir = fresh_dir("clone_killed");
  const fs::path from = dir / "template";
  fs::create_directories(from);
  // 128 << 20 is 134217728 bytes, written below as 128 blocks of 1 MiB: large enough that the copy
  // takes time and can be caught under way.
  constexpr std::uintmax_t kSize = 128u << 20;
  {
    // The inner scope closes the stream, so the file has its full size before the child starts to
    // copy it.
    std::ofstream big(from / "big.bin", std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (std::uintmax_t written = 0; written < kSize; written += block.size()) big << block;
  }
  const fs::path to = dir / "4_Potok";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      copy_folder_tree(from, to, "Varkon");
    } catch (...) {
    }
    // The child must not return into GoogleTest and run the remaining tests a second time. _exit
    // also skips exit handlers and leaves alone the output buffers inherited from the parent.
    _exit(0);
  }
  // Killed once the large file is under way, wherever it is being written.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches the whole test folder, since the copy may grow under a name other than 4_Potok; only
  // the template's own big.bin is passed over. After 30 seconds the child is killed anyway.
  for (bool started = false; !started && std::chrono::steady_clock::now() < until;) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::error_code ec;
      if (entry.path().filename() == "big.bin" && entry.path().parent_path() != from &&
          fs::file_size(entry.path(), ec) > 0) {
        started = true;
      }
    }
  }
  // SIGKILL cannot be caught, so no cleanup code runs in the child.
  kill(child, SIGKILL);
  int status = 0;
  // Once the child is reaped nothing writes any more, and the checks below see a settled folder.
  waitpid(child, &status, 0);
  // Either outcome is accepted: no folder, or a whole one if the copy finished before the signal
  // came.
  if (fs::exists(to)) {
    EXPECT_EQ(fs::file_size(to / "big.bin"), kSize) << "a folder was left cut short";
  }
  // copy_folder_tree refuses a folder that exists, so a finished copy has to go first; remove_all
  // accepts a missing path.
  fs::remove_all(to);
  copy_folder_tree(from, to, "Varkon");
  EXPECT_EQ(fs::file_size(to / "big.bin"), kSize);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
  // Directory order is unspecified, hence the sort. Anything the killed copy left under another
  // name would show up as an extra entry.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"4_Potok", "template"}));
}

TEST(WorkerPool, FreshFoldersStartEmptyWhateverTheTemplateHolds) {
  const fs::path dir = fresh_dir("fresh");
  const fs::path from = dir / "template";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(from / "DATA_RESULT");
  fs::create_directories(from / "DATA");
  fs::create_directories(elsewhere);
  write_lines(from / "DATA_RESULT" / "1_Data_Result.txt", {"0,9999 0,9999  0,0000"});
  write_lines(from / "DATA" / "1_Data.txt", {"1"});
  // Were this link copied as it is, a worker's results would land in a folder outside its own.
  fs::create_directory_symlink(elsewhere, from / "Results");
  copy_folder_tree(from, dir / "1_Potok", "Varkon", {"DATA", "DATA_RESULT", "Results"});
  for (const char* sub : {"DATA", "DATA_RESULT", "Results"}) {
    const fs::path made = dir / "1_Potok" / sub;
    // is_directory follows links and would accept a link to a folder, so the link is ruled out
    // separately.
    EXPECT_FALSE(fs::is_symlink(made)) << sub;
    EXPECT_TRUE(fs::is_directory(made)) << sub;
    EXPECT_TRUE(fs::is_empty(made)) << sub;
  }
}

TEST(WorkerPool, ClearingNeverFollowsALinkOut) {
  const fs::path dir = fresh_dir("clear");
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  write_lines(outside / "precious.txt", {"keep me"});
  const fs::path all_data = dir / "ALL_DATA";
  fs::create_directories(all_data / "1_Potok" / "DATA");
  write_lines(all_data / "1_Potok" / "DATA" / "1_Data.txt", {"1"});
  // One link to a folder inside a subfolder and one to a file at the top: both must go while their
  // targets stay.
  fs::create_directory_symlink(outside, all_data / "1_Potok" / "link");
  fs::create_symlink(outside / "precious.txt", all_data / "file_link");
  clear_folder(all_data);
  EXPECT_TRUE(fs::is_directory(all_data));
  EXPECT_TRUE(fs::is_empty(all_data));
  EXPECT_EQ(read_lines(outside / "precious.txt"), std::vector<std::string>{"keep me"});
  // ALL_DATA itself a link: the link goes, a real folder comes.
  fs::remove(all_data);
  fs::create_directory_symlink(outside, all_data);
  clear_folder(all_data);
  EXPECT_FALSE(fs::is_symlink(all_data));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST(WorkerPool, CountsRunningProcessesAndReapsTheEnded) {
  const fs::path dir = fresh_dir("processes");
  ProcessPool pool;
  EXPECT_EQ(pool.running(), 0);
  pool.start("/bin/sh", {"-c", "sleep 0.3; echo done > out.txt"}, dir);
  pool.start("/bin/sh", {"-c", "exit 3"}, dir);
  pool.start("/bin/sh", {"-c", "kill -SEGV $$"}, dir);  // a crash counts as ended
  // The two short children may have ended already, so only the sleeping one is counted on.
  EXPECT_GE(pool.running(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.running(), 0);
  EXPECT_TRUE(fs::exists(dir / "out.txt"));  // run in its working folder
  const auto failures = pool.take_failures();
  // Exit status 3 and the death by signal are failures; the sleeping shell ends with echo's status
  // 0 and is not.
  ASSERT_EQ(failures.size(), 2u);
  // Taking the failures empties the list, so each is reported once.
  EXPECT_TRUE(pool.take_failures().empty());
  EXPECT_THROW(pool.start(dir / "no_such_program", {}, dir), std::runtime_error);
  EXPECT_EQ(pool.running(), 0);
}

// The entries given replace this program's own of the same name, no other (a name that only
// begins alike is kept), and the parent's id is always this process's.
TEST(WorkerPool, AStartedProcessTakesTheEnvironmentGiven) {
  const fs::path dir = fresh_dir("environment");
  // Three cases: a value to be replaced, a longer name with the same beginning to be kept, and a
  // false parent id to be overwritten.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_QPA_PLATFORMTHEME", "kept", 1);
  setenv("VARKON_PARENT_PID", "1", 1);
  ProcessPool pool;
  const char* show = "echo \"$QT_QPA_PLATFORM|$QT_QPA_PLATFORMTHEME|$VARKON_PARENT_PID\" > env.txt";
  pool.start("/bin/sh", {"-c", show}, dir, {"QT_QPA_PLATFORM=offscreen"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("QT_QPA_PLATFORMTHEME");
  unsetenv("VARKON_PARENT_PID");
  EXPECT_EQ(read_lines(dir / "env.txt"),
            std::vector<std::string>{"offscreen|kept|" + std::to_string(getpid())});
}

TEST(WorkerPool, WorkersTimesThreadsStaysWithinTheProcessors) {
  struct Case {
    int workers, processors, threads;
  };
  // Whole-number division with limits: 15 / 4 gives 3 and 8 / 3 gives 2. 30 workers on 2
  // processors still get 1 thread each, 64 / 1 is capped at 10, and 0 workers count as one.
  for (const Case c : {Case{1, 2, 2}, Case{2, 2, 1}, Case{30, 2, 1}, Case{3, 8, 2}, Case{1, 64, 10},
                       Case{0, 4, 4}, Case{4, 15, 3}, Case{7, 15, 2}}) {
    EXPECT_EQ(worker_threads(c.workers, c.processors), c.threads)
        << c.workers << " workers on " << c.processors << " processors";
  }
  EXPECT_GE(processors(), 1);
}

// A lock that removes its file when released: a second claim is refused naming the holder;
// once released nothing is left, and the next claim holds its own file.
TEST(AreaLock, ALockRemovedWhenReleasedRefusesASecondAndLeavesNoFile) {
  const fs::path dir = fresh_dir("lock_removed");
  const fs::path file = dir / ".m_png.lock";
  {
    const AreaLock first(file, "run one", {}, true);
    // Caught by hand instead of with EXPECT_THROW, so that the holder named in the exception can
    // be checked.
    try {
      const AreaLock second(file, "run two", {}, true);
      ADD_FAILURE() << "a second claim was taken";
    } catch (const LockHeld& held) {
      EXPECT_EQ(held.holder, "run one");
    }
    // The refused claim must not take the first holder's file away with it.
    EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(file));
  {
    const AreaLock again(file, "run three", {}, true);
    EXPECT_EQ(read_file_bytes(file), "run three\n");
  }
  EXPECT_FALSE(fs::exists(file));
  // The worker area's lock stays, as it always has.
  { const AreaLock kept(file, "area"); }
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace varkon::platform
