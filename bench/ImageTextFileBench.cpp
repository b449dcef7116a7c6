// Image text files on a 1280 x 720 x 3 image: writeImage against a loop of
// fprintf("%f\n"); readImage against a loop of fscanf("%f") and against the
// bound of the work, one fread of the whole file and a std::from_chars loop;
// the integer reader against the same bound with integers.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "BenchSupport.h"

namespace {

using balmot_bench::require;

constexpr int kWidth = 1280, kHeight = 720, kChannels = 3;

std::string scratchFile(const char* name) {
  return std::string("/tmp/balmot-bench-") + std::to_string(getpid()) + "-" + name;
}

BALMOTMultiChannelFloatImage makeImage() {
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  require(allocateMultiChannelFloatImage(&img, kWidth, kHeight, kChannels) == BALMOT_OK,
          "allocate");
  // Pixel-like values with fractions, as a converted and filtered frame has.
  for (int i = 0; i < img.m_ImgSize; ++i)
    img.m_Img[i] = static_cast<float>((static_cast<std::int64_t>(i) * 7919) % 25600) / 100.0f;
  return img;
}

void writeWithFprintf(const BALMOTMultiChannelFloatImage& img, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%d\n%d\n%d\n", img.m_XMax, img.m_YMax, img.m_ChannelNum);
  for (int i = 0; i < img.m_ImgSize; ++i)
    std::fprintf(f, "%f\n", static_cast<double>(img.m_Img[i]));
  std::fclose(f);
}

void BM_writeImage(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage();
  const std::string path = scratchFile("write.txt"), reference = scratchFile("reference.txt");
  writeWithFprintf(img, reference);
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  require(std::system(("cmp -s " + path + " " + reference).c_str()) == 0, "same bytes as fprintf");
  for (auto _ : state) benchmark::DoNotOptimize(writeImage(&img, path.c_str()));
  std::remove(path.c_str());
  std::remove(reference.c_str());
  destroyMultiChannelFloatImage(&img);
}
BENCHMARK(BM_writeImage)->Unit(benchmark::kMillisecond);

void BM_fprintfLoop(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage();
  const std::string path = scratchFile("fprintf.txt");
  for (auto _ : state) writeWithFprintf(img, path);
  std::remove(path.c_str());
  destroyMultiChannelFloatImage(&img);
}
BENCHMARK(BM_fprintfLoop)->Unit(benchmark::kMillisecond);

// readImage into a new record on every iteration, as a caller loading files
// does: the file is written once from img, which the template then destroys.
template <class Record, auto init, auto destroy>
void readIntoNewRecords(benchmark::State& state, Record img, const char* fileName) {
  const std::string path = scratchFile(fileName);
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  for (auto _ : state) {
    Record back;
    init(&back);
    benchmark::DoNotOptimize(readImage(&back, path.c_str()));
    state.PauseTiming();
    require(back.m_ImgSize == img.m_ImgSize && back.m_Img[12345] == img.m_Img[12345], "read back");
    destroy(&back);
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  destroy(&img);
}

void BM_readImage(benchmark::State& state) {
  readIntoNewRecords<BALMOTMultiChannelFloatImage, initMultiChannelFloatImage,
                     destroyMultiChannelFloatImage>(state, makeImage(), "read.txt");
}
BENCHMARK(BM_readImage)->Unit(benchmark::kMillisecond);

void BM_fscanfLoop(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage();
  const std::string path = scratchFile("fscanf.txt");
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  float* values = static_cast<float*>(std::malloc(sizeof(float) * img.m_ImgSize));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    int x = 0, y = 0, c = 0;
    require(std::fscanf(f, "%d%d%d", &x, &y, &c) == 3, "header");
    for (int i = 0; i < x * y * c; ++i) {
      float v = 0;
      if (std::fscanf(f, "%f", &v) != 1) break;
      values[i] = v;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(values);
  }
  std::free(values);
  std::remove(path.c_str());
  destroyMultiChannelFloatImage(&img);
}
BENCHMARK(BM_fscanfLoop)->Unit(benchmark::kMillisecond);

// The bound: the whole file in one fread, then from_chars number by number
// with the white space between skipped. No checks beyond what from_chars makes.
template <class T>
void freadAndFromChars(const std::string& path, std::vector<char>* text, std::vector<T>* values) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  require(f != nullptr, "open");
  const std::size_t got = std::fread(text->data(), 1, text->size(), f);
  std::fclose(f);
  const char* at = text->data();
  const char* const end = at + got;
  auto skip = [&] {
    while (at < end && (*at == ' ' || *at == '\n')) ++at;
  };
  int header[3] = {0, 0, 0};
  for (int& h : header) {
    skip();
    at = std::from_chars(at, end, h).ptr;
  }
  for (T& v : *values) {
    skip();
    at = std::from_chars(at, end, v).ptr;
  }
}

std::size_t fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  require(f != nullptr && std::fseek(f, 0, SEEK_END) == 0, "size");
  const long size = std::ftell(f);
  std::fclose(f);
  return static_cast<std::size_t>(size);
}

// The bound's case for a record type: the file written from img, read back
// once and checked, then timed.
template <class Record, auto destroy>
void timeBoundRead(benchmark::State& state, Record img, const char* fileName) {
  using Element = std::remove_pointer_t<decltype(img.m_Img)>;
  const std::string path = scratchFile(fileName);
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  std::vector<char> text(fileSize(path));
  std::vector<Element> values(static_cast<std::size_t>(img.m_ImgSize));
  freadAndFromChars(path, &text, &values);
  require(values[12345] == img.m_Img[12345] && values.back() == img.m_Img[img.m_ImgSize - 1],
          "bound reads the same elements");
  for (auto _ : state) {
    freadAndFromChars(path, &text, &values);
    benchmark::DoNotOptimize(values.data());
  }
  std::remove(path.c_str());
  destroy(&img);
}

void BM_boundFreadFromCharsFloat(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelFloatImage, destroyMultiChannelFloatImage>(state, makeImage(),
                                                                             "bound.txt");
}
BENCHMARK(BM_boundFreadFromCharsFloat)->Unit(benchmark::kMillisecond);

BALMOTMultiChannelIntImage makeIntImage() {
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  require(allocateMultiChannelIntImage(&img, kWidth, kHeight, kChannels) == BALMOT_OK, "allocate");
  for (int i = 0; i < img.m_ImgSize; ++i) {
    img.m_Img[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % 512) - 256;
  }
  return img;
}

void BM_readIntImage(benchmark::State& state) {
  readIntoNewRecords<BALMOTMultiChannelIntImage, initMultiChannelIntImage,
                     destroyMultiChannelIntImage>(state, makeIntImage(), "readint.txt");
}
BENCHMARK(BM_readIntImage)->Unit(benchmark::kMillisecond);

void BM_boundFreadFromCharsInt(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelIntImage, destroyMultiChannelIntImage>(state, makeIntImage(),
                                                                         "boundint.txt");
}
BENCHMARK(BM_boundFreadFromCharsInt)->Unit(benchmark::kMillisecond);

}  // namespace
