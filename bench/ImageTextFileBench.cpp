// Image text files on a 1280 x 720 x 3 float image: writeImage against a loop
// of fprintf("%f\n"), readImage against a loop of fscanf("%f").

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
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
    img.m_Img[i] = static_cast<float>((i * 7919) % 25600) / 100.0f;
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

void BM_readImage(benchmark::State& state) {
  BALMOTMultiChannelFloatImage img = makeImage();
  const std::string path = scratchFile("read.txt");
  require(writeImage(&img, path.c_str()) == BALMOT_OK, "write");
  for (auto _ : state) {
    BALMOTMultiChannelFloatImage back;
    initMultiChannelFloatImage(&back);
    benchmark::DoNotOptimize(readImage(&back, path.c_str()));
    state.PauseTiming();
    require(back.m_ImgSize == img.m_ImgSize && back.m_Img[12345] == img.m_Img[12345], "read back");
    destroyMultiChannelFloatImage(&back);
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  destroyMultiChannelFloatImage(&img);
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

}  // namespace
