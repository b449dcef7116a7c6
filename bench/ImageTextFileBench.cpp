// Image text files: writeImage on a 1280 x 720 x 3 image against a loop of
// fprintf("%f\n"); the float and integer readImage on files of about 1, 10,
// 100 and 500 MB (the argument; counter file_MB, the exact size) against the
// bound of the work, one fread of the whole file and a std::from_chars loop
// into buffers touched before, and beside the same loop into a fresh buffer
// (what new memory costs); the float reader on the smaller two also against a
// loop of fscanf("%f"), and on all but the largest with its plain way off
// (every element item by item). Every file is a ScratchFile: nothing stays in
// /tmp, however a run ends.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "BALMOT/detail/BALMOTImageTextFile.h"
#include "BenchSupport.h"

namespace {

using balmot_bench::require;

using balmot_bench::ScratchFile;

constexpr int kWidth = 1280, kHeight = 720, kChannels = 3;

// The readers' images are 1000 pixels wide, as many rows as make a file of
// about state.range(0) MB given the characters an element takes on average
// ("%f" of 0 to 256: 10.6; "%d" of -256 to 255: 4.1).
constexpr int kReadWidth = 1000;
int rowsForMegabytes(const benchmark::State& state, double bytesPerElement) {
  const double elements = static_cast<double>(state.range(0)) * 1e6 / bytesPerElement;
  return static_cast<int>(elements / (kReadWidth * kChannels)) + 1;
}

void FileSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
}

std::size_t fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  require(f != nullptr && std::fseek(f, 0, SEEK_END) == 0, "size");
  const long size = std::ftell(f);
  std::fclose(f);
  return static_cast<std::size_t>(size);
}

std::string contents(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  require(f != nullptr, "open");
  std::string text;
  char block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, got);
  std::fclose(f);
  return text;
}

void countFileSize(benchmark::State& state, const std::string& path) {
  state.counters["file_MB"] = static_cast<double>(fileSize(path)) / 1e6;
}

BALMOTMultiChannelFloatImage makeImage(int width = kWidth, int height = kHeight) {
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  require(allocateMultiChannelFloatImage(&img, width, height, kChannels) == BALMOT_OK, "allocate");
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
  const ScratchFile file, reference;
  writeWithFprintf(img, reference.path());
  require(writeImage(&img, file.path().c_str()) == BALMOT_OK, "write");
  require(contents(file.path()) == contents(reference.path()), "same bytes as fprintf");
  for (auto _ : state) benchmark::DoNotOptimize(writeImage(&img, file.path().c_str()));
  destroyMultiChannelFloatImage(&img);
}
BENCHMARK(BM_writeImage)->Unit(benchmark::kMillisecond);

void BM_fprintfLoop(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage();
  const ScratchFile file;
  for (auto _ : state) writeWithFprintf(img, file.path());
  destroyMultiChannelFloatImage(&img);
}
BENCHMARK(BM_fprintfLoop)->Unit(benchmark::kMillisecond);

// readImage into a new record on every iteration, as a caller loading files
// does: the file is written once from img, which the template then destroys.
template <class Record, auto init, auto destroy>
void readIntoNewRecords(benchmark::State& state, Record img) {
  const ScratchFile file;
  const std::string& path = file.path();
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  const std::size_t last = static_cast<std::size_t>(img.m_ImgSize) - 1;
  for (auto _ : state) {
    Record back;
    init(&back);
    benchmark::DoNotOptimize(readImage(&back, path.c_str()));
    state.PauseTiming();
    require(back.m_ImgSize == img.m_ImgSize && back.m_Img[12345] == img.m_Img[12345] &&
                back.m_Img[last] == img.m_Img[last],
            "read back");
    destroy(&back);
    state.ResumeTiming();
  }
  countFileSize(state, path);
  destroy(&img);
}

void BM_readImage(benchmark::State& state) {
  readIntoNewRecords<BALMOTMultiChannelFloatImage, initMultiChannelFloatImage,
                     destroyMultiChannelFloatImage>(
      state, makeImage(kReadWidth, rowsForMegabytes(state, 10.6)));
}
BENCHMARK(BM_readImage)->Apply(FileSizes);

// The float reader with its plain way off, every element read item by item
// through strtof_l: what the plain way gains is BM_readImage beside this.
void BM_readImageItemByItemOnly(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage(kReadWidth, rowsForMegabytes(state, 10.6));
  const ScratchFile file;
  const std::string& path = file.path();
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  const std::size_t last = static_cast<std::size_t>(img.m_ImgSize) - 1;
  for (auto _ : state) {
    balmot_detail::ImageTextHeader header{};
    float* elements = nullptr;
    benchmark::DoNotOptimize(balmot_detail::readImageTextFile(
        path.c_str(), balmot_detail::FloatReading::ItemByItemOnly, &header, &elements));
    state.PauseTiming();
    require(header.count == img.m_ImgSize && elements[12345] == img.m_Img[12345] &&
                elements[last] == img.m_Img[last],
            "read back item by item");
    std::free(elements);
    state.ResumeTiming();
  }
  countFileSize(state, path);
  destroyMultiChannelFloatImage(&img);
}
// At 500 MB a pass takes seconds.
BENCHMARK(BM_readImageItemByItemOnly)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_fscanfLoop(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage(kReadWidth, rowsForMegabytes(state, 10.6));
  const ScratchFile file;
  const std::string& path = file.path();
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
  countFileSize(state, path);
  destroyMultiChannelFloatImage(&img);
}
// At 100 MB and more a loop of fscanf takes seconds a pass.
BENCHMARK(BM_fscanfLoop)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The bound: the whole file in one fread, then from_chars number by number
// with the white space between skipped. No checks beyond what from_chars makes.
template <class T>
void freadAndFromChars(const std::string& path, std::vector<char>* text, T* values,
                       std::size_t count) {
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
  for (std::size_t i = 0; i < count; ++i) {
    skip();
    at = std::from_chars(at, end, values[i]).ptr;
  }
}

// The bound's case for a record type: the file written from img, read back
// once and checked, then timed. With freshValues the numbers go into a buffer
// malloc'd for each pass, untouched before, as a new record is: what fresh
// memory adds to the bound.
template <class Record, auto destroy, bool freshValues = false>
void timeBoundRead(benchmark::State& state, Record img) {
  using Element = std::remove_pointer_t<decltype(img.m_Img)>;
  const ScratchFile file;
  const std::string& path = file.path();
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  std::vector<char> text(fileSize(path));
  const std::size_t count = static_cast<std::size_t>(img.m_ImgSize);
  std::vector<Element> values(count);
  freadAndFromChars(path, &text, values.data(), count);
  require(values[12345] == img.m_Img[12345] && values.back() == img.m_Img[count - 1],
          "bound reads the same elements");
  for (auto _ : state) {
    if constexpr (freshValues) {
      auto* fresh = static_cast<Element*>(std::malloc(count * sizeof(Element)));
      require(fresh != nullptr, "a fresh buffer");
      freadAndFromChars(path, &text, fresh, count);
      benchmark::DoNotOptimize(fresh);
      state.PauseTiming();
      require(fresh[count - 1] == img.m_Img[count - 1], "read into the fresh buffer");
      std::free(fresh);
      state.ResumeTiming();
    } else {
      freadAndFromChars(path, &text, values.data(), count);
      benchmark::DoNotOptimize(values.data());
    }
  }
  countFileSize(state, path);
  destroy(&img);
}

void BM_boundFreadFromCharsFloat(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelFloatImage, destroyMultiChannelFloatImage>(
      state, makeImage(kReadWidth, rowsForMegabytes(state, 10.6)));
}
BENCHMARK(BM_boundFreadFromCharsFloat)->Apply(FileSizes);

void BM_freadFromCharsIntoNewBufferFloat(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelFloatImage, destroyMultiChannelFloatImage, true>(
      state, makeImage(kReadWidth, rowsForMegabytes(state, 10.6)));
}
BENCHMARK(BM_freadFromCharsIntoNewBufferFloat)->Apply(FileSizes);

BALMOTMultiChannelIntImage makeIntImage(const benchmark::State& state) {
  BALMOTMultiChannelIntImage img;
  initMultiChannelIntImage(&img);
  require(allocateMultiChannelIntImage(&img, kReadWidth, rowsForMegabytes(state, 4.1), kChannels) ==
              BALMOT_OK,
          "allocate");
  for (int i = 0; i < img.m_ImgSize; ++i) {
    img.m_Img[i] = static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % 512) - 256;
  }
  return img;
}

void BM_readIntImage(benchmark::State& state) {
  readIntoNewRecords<BALMOTMultiChannelIntImage, initMultiChannelIntImage,
                     destroyMultiChannelIntImage>(state, makeIntImage(state));
}
BENCHMARK(BM_readIntImage)->Apply(FileSizes);

void BM_boundFreadFromCharsInt(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelIntImage, destroyMultiChannelIntImage>(state,
                                                                         makeIntImage(state));
}
BENCHMARK(BM_boundFreadFromCharsInt)->Apply(FileSizes);

void BM_freadFromCharsIntoNewBufferInt(benchmark::State& state) {
  timeBoundRead<BALMOTMultiChannelIntImage, destroyMultiChannelIntImage, true>(state,
                                                                               makeIntImage(state));
}
BENCHMARK(BM_freadFromCharsIntoNewBufferInt)->Apply(FileSizes);

}  // namespace
