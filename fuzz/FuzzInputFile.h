#ifndef BALMOT_FUZZ_INPUT_FILE_H
#define BALMOT_FUZZ_INPUT_FILE_H

// What the fuzz targets share: the readers take their input as a file, as a
// caller's would be, and a broken expectation ends the run for libFuzzer to
// report.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace balmot_fuzz {

inline void require(bool ok) {
  if (!ok) std::abort();
}

// Writes the input to this process's own file and gives its path; nullptr
// when it could not be written whole (the input is then skipped).
inline const char* writeInputFile(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/balmot-fuzz-" + std::to_string(getpid()) + ".txt";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return nullptr;
  return path.c_str();
}

}  // namespace balmot_fuzz

#endif
