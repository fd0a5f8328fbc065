#include "calculator/engine/reference_data.h"

#include <stdexcept>

#include "calculator/engine/prepared_reference.h"
#include "common/init_file.h"

namespace varkon {

namespace {

std::shared_ptr<ReferenceData> read_partial(const std::string& mnist_dir,
                                            const std::filesystem::path& t_pattern,
                                            const LoadProgress& progress) {
  auto data = std::make_shared<ReferenceData>();
  load_mnist(data->datasets, mnist_dir, progress);
  if (progress) progress("Load T_pattern", 100);
  data->t_pattern_found = load_t_pattern(data->datasets, t_pattern);
  // The lists follow the T-pattern's order of the pixels, so only a complete one can make them.
  if (data->complete()) {
    data->train_images = make_sparse_images(data->datasets, true);
    data->test_images = make_sparse_images(data->datasets, false);
  }
  return data;
}

std::shared_ptr<ReferenceData> read_complete(const std::string& mnist_dir,
                                             const std::filesystem::path& t_pattern,
                                             const LoadProgress& progress) {
  auto reference = read_partial(mnist_dir, t_pattern, progress);
  const std::string file = t_pattern.string();
  if (!reference->t_pattern_found) throw std::runtime_error("No T-pattern file \"" + file + "\"");
  if (!reference->complete()) {
    throw std::runtime_error("T-pattern file \"" + file + "\" lists " +
                             std::to_string(reference->datasets.t_pattern_count) +
                             " pixels; the network needs all 784");
  }
  return reference;
}

}  // namespace

Reference load_partial_reference(const std::string& mnist_dir,
                                 const std::filesystem::path& t_pattern,
                                 const LoadProgress& progress) {
  return read_partial(mnist_dir, t_pattern, progress);
}

Reference load_reference(const std::string& mnist_dir, const std::filesystem::path& t_pattern,
                         const LoadProgress& progress) {
  const std::filesystem::path dir = prepared_reference_dir();
  if (dir.empty()) return read_complete(mnist_dir, t_pattern, progress);
  PreparedOutcome prepared = map_prepared_reference(dir, mnist_dir, t_pattern);
  if (prepared.reference) {
    if (progress) progress("Load T_pattern", 100);
    return prepared.reference;
  }
  // Read as always, so that a missing or bad source is told as always. A cache that cannot be
  // written (read only, full) costs only time: the next process prepares it again.
  auto read = read_complete(mnist_dir, t_pattern, progress);
  const std::string unwritten = write_prepared_reference(dir, mnist_dir, t_pattern, *read);
  if (!prepared.note.empty()) {
    // A damaged file in a cache that takes no new one stays damaged: said so, not promised away.
    read->prepared_note =
        prepared.note + (unwritten.empty() ? ", and is prepared again"
                                           : ": it cannot be prepared again (" + unwritten +
                                                 "), so every process reads the MNIST files");
  }
  return read;
}

Reference load_reference(const std::filesystem::path& folder, const std::string& mnist_line,
                         const LoadProgress& progress) {
  return load_reference(mnist_dir_from_line(mnist_line, folder), folder / kTPatternRelativePath,
                        progress);
}

}  // namespace varkon
