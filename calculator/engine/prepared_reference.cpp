/*
 * Keeps the loaded reference data in one checksummed file that later runs map instead of preparing
 * it again. The file's name comes from a hash of the sources, so both reading and writing begin by
 * hashing them. The writer lays the sections out after a fixed header, fills a part file and
 * renames it into place. The reader checks the header, sizes and checksum in turn, then hands out
 * spans that point straight into the mapping, which they keep alive through shared ownership. Both
 * sides take every offset from the same layout calculation, so they cannot disagree about where a
 * section lies.
 */
#include "calculator/engine/prepared_reference.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/cache_dir.h"
#include "common/text_lines.h"
#include "common/version.h"

namespace varkon {

namespace {

// Raised whenever what the file holds, or how it is laid out, changes: a file of another
// version has another name and is never read.
constexpr std::uint32_t kFormatVersion = 1;
// Fifteen letters and the closing null fill the array exactly, and all 16 bytes are compared.
constexpr char kMagic[16] = "varkon prepared";
// Written on a machine of the other byte order, this reads back as 0x04030201 and the header is
// refused.
constexpr std::uint32_t kByteOrder = 0x01020304;
// The body starts here whatever the size of Header; the bytes between are written as zeros and lie
// outside the body checksum.
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kAlign = 64;

// The order of the sections in the file. sections_of lists its spans in this same order, and a
// change here changes the layout, so kFormatVersion must rise with it.
enum Section {
  kTrainRecords,
  kTestRecords,
  kTrainLabels,
  kTestLabels,
  kTrainTargets,
  kTrainStart,
  kTrainInput,
  kTrainByte,
  kTestStart,
  kTestInput,
  kTestByte,
  kSections
};

// Copied to and from the file byte for byte, so the order and types of the fields are part of the
// format. The key is stored although the name already carries it: a file put under another key's
// name is then noticed.
struct Header {
  char magic[16];
  std::uint32_t version;
  std::uint32_t byte_order;  // a file of a machine of the other byte order reads otherwise
  std::uint64_t file_bytes;
  std::uint64_t train_entries;  // non-zero inputs of the training images
  std::uint64_t test_entries;
  XXH128_hash_t key;   // of the sources
  XXH128_hash_t body;  // of every byte after the header
};
static_assert(sizeof(Header) <= kHeaderBytes);

// Offsets count from the start of the file, and bytes leaves out the padding. The total includes
// the padding after the last section, so it is the exact file size.
struct Layout {
  std::array<std::size_t, kSections> offset{};
  std::array<std::size_t, kSections> bytes{};
  std::size_t total = 0;
};

// Only the two entry counts vary; all other sizes follow from constants. That lets the reader
// rebuild the whole layout from the header alone. The start lists have one element more than there
// are images, because image t needs both start[t - 1] and start[t].
Layout layout_of(std::uint64_t train_entries, std::uint64_t test_entries) {
  Layout l;
  l.bytes[kTrainRecords] = kTrainRecordBytes;
  l.bytes[kTestRecords] = kTestRecordBytes;
  l.bytes[kTrainLabels] = kTrainImages + 1;
  l.bytes[kTestLabels] = kTestImages + 1;
  l.bytes[kTrainTargets] = sizeof(std::array<double, kClasses>) * (kTrainImages + 1);
  l.bytes[kTrainStart] = sizeof(std::uint32_t) * (kTrainImages + 1);
  l.bytes[kTrainInput] = sizeof(std::uint16_t) * train_entries;
  l.bytes[kTrainByte] = train_entries;
  l.bytes[kTestStart] = sizeof(std::uint32_t) * (kTestImages + 1);
  l.bytes[kTestInput] = sizeof(std::uint16_t) * test_entries;
  l.bytes[kTestByte] = test_entries;
  std::size_t at = kHeaderBytes;
  for (int s = 0; s < kSections; ++s) {
    l.offset[std::size_t(s)] = at;
    // Rounds the end of the section up to the next multiple of 64: 10 bytes at 4096 end at 4106,
    // and the next section starts at 4160. An end already on a multiple stays, so an empty section
    // takes no room.
    at = (at + l.bytes[std::size_t(s)] + kAlign - 1) / kAlign * kAlign;
  }
  l.total = at;
  return l;
}

// A file mapped read only, unmapped with its last owner.
class Mapping {
 public:
  Mapping(const void* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
  ~Mapping() {
    // An empty file has no mapping behind it, so there is nothing to unmap.
    if (data_ != nullptr) ::munmap(const_cast<void*>(data_), bytes_);
  }
  // A copy would unmap the same pages a second time; owners share one Mapping through shared_ptr
  // instead.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(data_); }
  std::size_t size() const { return bytes_; }

 private:
  const void* data_;
  std::size_t bytes_;
};

// Maps a whole regular file (an empty one gives an empty mapping); null when it cannot be opened
// or mapped, *error then telling why.
std::shared_ptr<Mapping> map_file(const std::filesystem::path& path, int* error = nullptr) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
  // test for a regular file then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  struct stat info {};
  std::shared_ptr<Mapping> mapping;
  // The answer for a folder, pipe or device: it opens and fstat succeeds, so no call sets errno
  // for it.
  int why = EINVAL;
  if (::fstat(fd, &info) != 0) {
    why = errno;
  } else if (S_ISREG(info.st_mode) && info.st_size == 0) {
    // mmap refuses a length of 0, so an empty file is told apart from a failure here.
    mapping = std::make_shared<Mapping>(nullptr, 0);
  } else if (S_ISREG(info.st_mode)) {
    void* data =
        ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data != MAP_FAILED) {
      mapping = std::make_shared<Mapping>(data, std::size_t(info.st_size));
    } else {
      why = errno;
    }
  }
  // The reason was saved at the failing call because close may change errno. A mapping stays valid
  // after its descriptor is closed.
  if (!mapping && error != nullptr) *error = why;
  ::close(fd);
  return mapping;
}

// A running 128-bit XXH3 hash. Pieces added one after another give the same value as their bytes
// added in one go, which lets the writer hash section by section and the reader hash the mapped
// body at once.
struct Hasher {
  std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state{XXH3_createState(),
                                                                        &XXH3_freeState};
  Hasher() { XXH3_128bits_reset(state.get()); }
  void add(const void* data, std::size_t bytes) { XXH3_128bits_update(state.get(), data, bytes); }
  template <typename T>
  void add_value(const T& value) {
    // Hashes the value as it lies in memory, so T must have no padding bytes, whose content is not
    // defined.
    add(&value, sizeof value);
  }
  XXH128_hash_t value() const { return XXH3_128bits_digest(state.get()); }
};

// The checksum of the sources, their sizes and bytes, and of the format they are prepared in.
// The programs' version is part of it too: a release whose preparation of the tables changed
// never maps a file an older one prepared, even where the format's number was not raised.
std::optional<XXH128_hash_t> source_key(const std::string& mnist_dir,
                                        const std::filesystem::path& t_pattern) {
  // Each file's size goes in before its bytes, so moving bytes from the end of one file to the
  // start of the next changes the key. The order of the files counts as well.
  Hasher hash;
  hash.add_value(kFormatVersion);
  hash.add(kVersion, std::strlen(kVersion));
  for (const char* name : {kTrainImagesFile, kTrainLabelsFile, kTestImagesFile, kTestLabelsFile}) {
    // The folder and the name are simply joined, so the separator must already be in one of them.
    const auto file = map_file(mnist_dir + name);
    if (!file) return std::nullopt;
    hash.add_value(std::uint64_t(file->size()));
    hash.add(file->bytes(), file->size());
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(t_pattern, ec)) return std::nullopt;
  std::string text;
  try {
    text = read_file_bytes(t_pattern);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  hash.add_value(std::uint64_t(text.size()));
  hash.add(text.data(), text.size());
  return hash.value();
}

// Both halves are padded with zeros to 16 digits, so the text always has 32 and different hashes
// cannot give the same name.
std::string hex_of(const XXH128_hash_t& h) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return text;
}

std::filesystem::path file_in(const std::filesystem::path& dir, const XXH128_hash_t& key) {
  return dir / ("reference-v" + std::to_string(kFormatVersion) + "-" + hex_of(key) + ".bin");
}

// The bytes of each section of a complete reference, as they lie in memory.
std::array<std::span<const std::uint8_t>, kSections> sections_of(const ReferenceData& r) {
  auto bytes = [](auto span) { return std::as_bytes(span); };
  auto as_u8 = [](std::span<const std::byte> b) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  const Datasets& d = r.datasets;
  return {as_u8(bytes(d.Train_images)),       as_u8(bytes(d.Test_images)),
          as_u8(bytes(d.Train_labels)),       as_u8(bytes(d.Test_labels)),
          as_u8(bytes(d.Train_targets)),      as_u8(bytes(r.train_images.start)),
          as_u8(bytes(r.train_images.input)), as_u8(bytes(r.train_images.byte)),
          as_u8(bytes(r.test_images.start)),  as_u8(bytes(r.test_images.input)),
          as_u8(bytes(r.test_images.byte))};
}

// Gives a section as elements of T without copying. The 64-byte alignment of the offsets suits
// every type read here. The span does not own the pages, so whoever keeps it must also hold the
// Mapping.
template <typename T>
std::span<const T> view(const Mapping& m, const Layout& l, Section s) {
  return {reinterpret_cast<const T*>(m.bytes() + l.offset[s]), l.bytes[s] / sizeof(T)};
}

// Image t's entries run from start[t - 1] to start[t]: rising from 0 to all of them.
bool starts_sound(std::span<const std::uint32_t> start, std::uint64_t entries) {
  if (start.empty() || start[0] != 0 || start.back() != entries) return false;
  for (std::size_t t = 1; t < start.size(); ++t) {
    if (start[t] < start[t - 1]) return false;
  }
  return true;
}

// A process killed while writing leaves its part behind, 92 MB that nothing would remove: parts
// untouched for an hour are taken to be such (a write takes well under a second).
void remove_abandoned_parts(const std::filesystem::path& dir) {
  // Cleaning up is a side task: a folder that cannot be listed or a part that cannot be removed is
  // passed over, and the write goes on.
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Finished files lack ".part-" in their names, so they are kept whatever their age.
    if (name.rfind("reference-", 0) != 0 || name.find(".part-") == std::string::npos) continue;
    std::error_code time_ec;
    const auto written = entry.last_write_time(time_ec);
    if (!time_ec && now - written > std::chrono::hours(1)) {
      std::filesystem::remove(entry.path(), time_ec);
    }
  }
}

}  // namespace

std::filesystem::path prepared_reference_dir() {
  const std::filesystem::path cache = varkon_cache_dir();
  // An empty path is passed on as it is; appending to it would give a "reference" folder relative
  // to the current one.
  return cache.empty() ? cache : cache / "reference";
}

std::optional<std::filesystem::path> prepared_reference_file(
    const std::filesystem::path& dir, const std::string& mnist_dir,
    const std::filesystem::path& t_pattern) {
  // Reads and hashes all the sources just to find the name; whether the prepared file exists is
  // not looked at.
  const auto key = source_key(mnist_dir, t_pattern);
  if (!key) return std::nullopt;
  return file_in(dir, *key);
}

// There are three outcomes: a reference; a note when a file is there but cannot be used; or
// neither, when the sources cannot be read, no file has been prepared or the T-pattern is not
// complete. The checks build on each other, so their order matters: the counts are read only under
// a known header, and the layout is worked out only from bounded counts.
PreparedOutcome map_prepared_reference(const std::filesystem::path& dir,
                                       const std::string& mnist_dir,
                                       const std::filesystem::path& t_pattern) {
  PreparedOutcome outcome;
  const auto key = source_key(mnist_dir, t_pattern);
  if (!key) return outcome;
  const std::filesystem::path path = file_in(dir, *key);
  int error = 0;
  const std::shared_ptr<Mapping> file = map_file(path, &error);
  if (!file) {
    // No file, or no folder, is the normal state before the first write, so it gives no note.
    if (error != ENOENT && error != ENOTDIR) {
      outcome.note = "the prepared reference data \"" + path.string() +
                     "\" cannot be read: " + std::strerror(error);
    }
    return outcome;
  }
  auto damaged = [&](const std::string& why) {
    outcome.note = "the prepared reference data \"" + path.string() + "\" is damaged (" + why +
                   ")";
    return outcome;
  };
  if (file->size() < kHeaderBytes) return damaged("it is too short");
  Header h;
  std::memcpy(&h, file->bytes(), sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kFormatVersion ||
      h.byte_order != kByteOrder) {
    return damaged("its header is not one of this version");
  }
  if (!XXH128_isEqual(h.key, *key)) return damaged("it was prepared from other sources");
  // An image has at most kPixels non-zero inputs. The training bound serves for both counts, as it
  // only has to keep the products in layout_of from overflowing; the size check that follows is
  // exact.
  constexpr std::uint64_t most = std::uint64_t(kTrainImages) * kPixels;
  if (h.train_entries > most || h.test_entries > most) return damaged("its counts are wrong");
  const Layout layout = layout_of(h.train_entries, h.test_entries);
  if (h.file_bytes != file->size() || layout.total != file->size()) {
    return damaged("its size is wrong");
  }
  Hasher body;
  // Takes in the padding between sections too, so the writer must hash its zeros as well.
  body.add(file->bytes() + kHeaderBytes, file->size() - kHeaderBytes);
  if (!XXH128_isEqual(body.value(), h.body)) return damaged("its checksum differs");

  auto data = std::make_shared<ReferenceData>();
  Datasets& d = data->datasets;
  // The T-pattern read here is the one whose bytes the name was made from.
  try {
    // The T-pattern is not among the sections, so it is loaded from its own file each time.
    data->t_pattern_found = load_t_pattern(d, t_pattern);
  } catch (const std::exception&) {
    return outcome;
  }
  if (!data->complete()) return outcome;
  d.Train_images = view<std::uint8_t>(*file, layout, kTrainRecords);
  d.Test_images = view<std::uint8_t>(*file, layout, kTestRecords);
  d.Train_labels = view<std::uint8_t>(*file, layout, kTrainLabels);
  d.Test_labels = view<std::uint8_t>(*file, layout, kTestLabels);
  d.Train_targets = view<std::array<double, kClasses>>(*file, layout, kTrainTargets);
  // The datasets and both image lists each hold the mapping, so the pages stay until the last of
  // them is gone.
  d.storage = file;
  auto images = [&](Section start, Section input, Section byte) {
    SparseImages s;
    s.start = view<std::uint32_t>(*file, layout, start);
    s.input = view<std::uint16_t>(*file, layout, input);
    s.byte = view<std::uint8_t>(*file, layout, byte);
    s.storage = file;
    return s;
  };
  data->train_images = images(kTrainStart, kTrainInput, kTrainByte);
  data->test_images = images(kTestStart, kTestInput, kTestByte);
  if (!starts_sound(data->train_images.start, h.train_entries) ||
      !starts_sound(data->test_images.start, h.test_entries)) {
    return damaged("its image lists are not in order");
  }
  outcome.reference = std::move(data);
  return outcome;
}

// Returns an empty string on success, otherwise the reason. Nothing appears under the final name
// until the whole file has been written and closed.
std::string write_prepared_reference(const std::filesystem::path& dir, const std::string& mnist_dir,
                                     const std::filesystem::path& t_pattern,
                                     const ReferenceData& reference) {
  const auto key = source_key(mnist_dir, t_pattern);
  if (!key) return "its sources cannot be read";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "the folder \"" + dir.string() + "\" cannot be made: " + ec.message();
  const std::filesystem::path final_path = file_in(dir, *key);
  remove_abandoned_parts(dir);
  // A name of this process's own: several processes may prepare the same file at once, and
  // whichever renames last leaves the same bytes.
  const std::filesystem::path part = final_path.string() + ".part-" + std::to_string(::getpid()) +
                                     "-" +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(&reference));
  // O_EXCL makes the open fail if the part already exists, so two writers never share one.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return "\"" + part.string() + "\" cannot be made: " + std::strerror(errno);

  const auto sections = sections_of(reference);
  const Layout layout =
      layout_of(reference.train_images.input.size(), reference.test_images.input.size());
  Hasher body;
  std::string failure;
  // pwrite may store fewer bytes than asked, so the loop goes on from where it stopped, and an
  // interrupted call is repeated. After a failure each later call does nothing, which keeps the
  // first reason.
  auto write_at = [&](const void* data, std::size_t bytes, std::size_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0 && failure.empty()) {
      const ssize_t done = ::pwrite(fd, p, bytes, off_t(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        failure = "\"" + part.string() + "\" cannot be written: " + std::strerror(errno);
        break;
      }
      p += done, offset += std::size_t(done), bytes -= std::size_t(done);
    }
  };
  const std::array<std::uint8_t, kAlign> zeros{};
  // at is the end of what has been hashed and written so far. The gap up to the next section is
  // below 64 bytes, so the one block of zeros covers it.
  std::size_t at = kHeaderBytes;
  for (int s = 0; s < kSections; ++s) {
    const std::size_t gap = layout.offset[std::size_t(s)] - at;
    body.add(zeros.data(), gap);
    write_at(zeros.data(), gap, at);
    const auto bytes = sections[std::size_t(s)];
    if (bytes.size() != layout.bytes[std::size_t(s)]) {
      failure = "the reference is not laid out as a prepared file holds it";
    }
    body.add(bytes.data(), bytes.size());
    write_at(bytes.data(), bytes.size(), layout.offset[std::size_t(s)]);
    at = layout.offset[std::size_t(s)] + bytes.size();
  }
  // The padding after the last section brings the file to layout.total, the size the reader
  // insists on.
  body.add(zeros.data(), layout.total - at);
  write_at(zeros.data(), layout.total - at, at);

  // The header goes in last because it carries the checksum of the body, known only now.
  std::vector<std::uint8_t> header(kHeaderBytes, 0);
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kFormatVersion;
  h.byte_order = kByteOrder;
  h.file_bytes = layout.total;
  h.train_entries = reference.train_images.input.size();
  h.test_entries = reference.test_images.input.size();
  h.key = *key;
  h.body = body.value();
  std::memcpy(header.data(), &h, sizeof h);
  write_at(header.data(), header.size(), 0);
  // Some file systems report a failed write only at close, so its result counts before the rename.
  if (::close(fd) != 0 && failure.empty()) {
    failure = "\"" + part.string() + "\" cannot be written: " + std::strerror(errno);
  }
  // The rename replaces the name in one step: another process finds either no file, the earlier
  // one or the complete new one. A process that has the earlier file mapped keeps its pages.
  if (failure.empty() && std::rename(part.c_str(), final_path.c_str()) != 0) {
    failure = "\"" + final_path.string() + "\" cannot be made: " + std::strerror(errno);
  }
  if (!failure.empty()) ::unlink(part.c_str());
  return failure;
}

}  // namespace varkon
