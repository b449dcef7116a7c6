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

// This process's input file: made by mkstemp (a name nobody can plant a link
// under beforehand, mode 0600) in TMPDIR or /tmp, removed when the run ends.
class InputFile {
 public:
  InputFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/balmot-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
      (void)close(fd);
      path_ = pattern;
    }
  }
  ~InputFile() {
    if (!path_.empty()) (void)unlink(path_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the input to this process's own file and gives its path; nullptr
// when it could not be written whole (the input is then skipped).
inline const char* writeInputFile(const std::uint8_t* data, std::size_t size) {
  static const InputFile input;
  if (input.path().empty()) return nullptr;
  std::FILE* file = std::fopen(input.path().c_str(), "wb");
  if (file == nullptr) return nullptr;
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return nullptr;
  return input.path().c_str();
}

}  // namespace balmot_fuzz

#endif
