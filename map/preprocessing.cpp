#include "map/preprocessing.h"

#include "common/parse_real.h"

namespace varkon {

Preprocessing preprocessing_of(bool remove_mean, bool remove_constant, const std::string& text) {
  return {remove_mean, remove_constant, remove_constant ? ParseReal(text) : 0.0, text};
}

}  // namespace varkon
