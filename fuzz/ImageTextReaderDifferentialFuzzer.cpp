// Reads arbitrary text with the image text file readers and with a reference
// made of the C library's own conversions, element by element.
//
// Integers: sscanf ("%d%n") and strtol; where the two agree the readers must
// agree with them, the same values or a refusal where neither converts.
//
// Floats: the C standard's rule for "%f", judged with strtof_l in the C
// locale alone: the input item is the longest run that is, or begins, a
// number. A prefix begins a number when strtof_l takes the whole of it with
// one of a few completions appended ("0", ")", "ity", ...); the element is
// the item's value when strtof_l takes exactly the item, and refused when it
// does not ("1e", "0x", "infin", "nan(1"). glibc's sscanf departs from the
// rule there (it takes "1e" as 1), so it is not the reference.
//
// Bytes 1 and 2 of the input stand for runs of 70,000 characters (see
// withLongRuns), so that numbers of any length are compared too.
//
// LLVMFuzzerInitialize sets the locale the environment names (setlocale(LC_ALL,
// "")): run under a comma-decimal locale, the readers must still read as in
// the C locale, as the reference does.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>
#include <vector>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "BALMOT/detail/BALMOTImageTextFile.h"
#include "FuzzInputFile.h"

namespace {

using balmot_fuzz::require;

// What the reference made of one number: converted, refused by both readings,
// or read differently by the two (no verdict).
enum class Reading { Converted, Refused, Disputed };

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The white space at text and the token after it: all that "%d" or "%f" can
// read from there. The C library's readings are given this copy alone, so that
// none of them goes over the rest of a long text.
std::string nextToken(const char* text) {
  const char* end = text;
  while (isCSpace(*end)) ++end;
  while (*end != '\0' && !isCSpace(*end)) ++end;
  return std::string(text, end);
}

Reading readInt(const char** at, std::int32_t* value) {
  const std::string token = nextToken(*at);
  const char* const begin = token.c_str();
  int scanned = 0;
  int length = -1;
  const int fields = std::sscanf(begin, "%d%n", &scanned, &length);
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(begin, &end, 10);
  const bool strtolConverted = end != begin && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX;
  if (fields != 1 && !strtolConverted && end == begin) return Reading::Refused;
  if (fields == 1 && strtolConverted && end - begin == length && parsed == scanned) {
    *value = scanned;
    *at += end - begin;
    return Reading::Converted;
  }
  return Reading::Disputed;
}

bool sameBits(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// How many characters strtof_l takes from text in the C locale.
std::size_t takenByStrtof(const std::string& text, float* value) {
  char* end = nullptr;
  *value = strtof_l(text.c_str(), &end, cLocale());
  return static_cast<std::size_t>(end - text.c_str());
}

// Whether prefix begins a number: some completion makes all of it a number.
bool beginsANumber(const std::string& prefix) {
  static const char* const completions[] = {"",   "0",   "1",    ")",      "y",
                                            "ty", "ity", "nity", "inity",  "n",
                                            "an", "f",   "nf",   "finity", "nfinity"};
  for (const char* completion : completions) {
    const std::string candidate = prefix + completion;
    float ignored = 0;
    if (takenByStrtof(candidate, &ignored) == candidate.size()) return true;
  }
  return false;
}

Reading readFloat(const char** at, float* value) {
  const char* start = *at;
  while (isCSpace(*start)) ++start;
  std::size_t tokenLength = 0;
  while (start[tokenLength] != '\0' && !isCSpace(start[tokenLength])) ++tokenLength;
  // Prefixes that begin a number are closed under shortening: the item is the
  // longest, found by halving [item, beyond).
  std::size_t item = 0;
  std::size_t beyond = tokenLength + 1;
  while (beyond - item > 1) {
    const std::size_t middle = item + (beyond - item) / 2;
    (beginsANumber(std::string(start, middle)) ? item : beyond) = middle;
  }
  if (item == 0) return Reading::Refused;
  float parsed = 0;
  if (takenByStrtof(std::string(start, item), &parsed) != item) return Reading::Refused;
  *value = parsed;
  *at = start + item;
  return Reading::Converted;
}

Reading readNumber(const char** at, std::int32_t* value) { return readInt(at, value); }
Reading readNumber(const char** at, float* value) { return readFloat(at, value); }

struct Expected {
  bool decided = false;  // false: the integer readings disagree somewhere
  bool accepted = false;
  std::int32_t header[3] = {0, 0, 0};
  std::vector<float> floats;
  std::vector<std::int32_t> ints;
};

template <class T>
Expected reference(const char* text, std::vector<T>* elements) {
  Expected e;
  const char* at = text;
  for (std::int32_t& field : e.header) {
    const Reading r = readInt(&at, &field);
    if (r == Reading::Disputed) return e;
    if (r == Reading::Refused) {
      e.decided = true;
      return e;
    }
  }
  e.decided = true;
  // No size, or more elements than a file this short can hold: refused.
  if (e.header[0] <= 0 || e.header[1] <= 0 || e.header[2] <= 0) return e;
  const __int128 count = static_cast<__int128>(e.header[0]) * e.header[1] * e.header[2];
  if (count > static_cast<__int128>(std::strlen(text))) return e;
  elements->resize(static_cast<std::size_t>(count));
  for (T& element : *elements) {
    const Reading r = readNumber(&at, &element);
    if (r == Reading::Disputed) e.decided = false;
    if (r != Reading::Converted) return e;
  }
  e.accepted = true;
  return e;
}

template <class Image, class T>
void compare(const Image& img, BALMOTResultCode code, const Expected& e,
             const std::vector<T>& elements) {
  if (!e.decided) return;
  if (!e.accepted) {
    require(code != BALMOT_OK);
    return;
  }
  require(code == BALMOT_OK);
  require(img.m_XMax == e.header[0] && img.m_YMax == e.header[1] &&
          img.m_ChannelNum == e.header[2]);
  require(static_cast<std::size_t>(img.m_ImgSize) == elements.size());
  for (std::size_t k = 0; k < elements.size(); ++k) {
    if constexpr (std::is_same_v<T, float>) {
      require(sameBits(img.m_Img[k], elements[k]));
    } else {
      require(img.m_Img[k] == elements[k]);
    }
  }
}

// The float reader's elements read one way alone, as a record (m_Img
// malloc'd, or NULL on refusal), for compare.
BALMOTMultiChannelFloatImage readBy(balmot_detail::FloatReading reading, const char* path,
                                    BALMOTResultCode* code) {
  BALMOTMultiChannelFloatImage img;
  initMultiChannelFloatImage(&img);
  balmot_detail::ImageTextHeader header{};
  float* elements = nullptr;
  *code = balmot_detail::readImageTextFile(path, reading, &header, &elements);
  if (*code == BALMOT_OK) {
    img.m_XMax = header.xMax;
    img.m_YMax = header.yMax;
    img.m_ChannelNum = header.channelNum;
    img.m_ImgSize = header.count;
    img.m_Img = elements;
  }
  return img;
}

// Numbers longer than the readers' 64 KiB buffer, which no mutation of a
// short input reaches: a byte 1 becomes kRun zeros, a byte 2 kRun copies of
// the character before it (a digit, a hexadecimal digit, a NaN's letter), at
// most kMostRuns times in one input.
std::string withLongRuns(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kRun = 70000;
  constexpr int kMostRuns = 4;
  std::string text;
  int runs = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const char c = static_cast<char>(data[k]);
    if ((c == '\x01' || c == '\x02') && runs < kMostRuns) {
      ++runs;
      text.append(kRun, c == '\x02' && !text.empty() ? text.back() : '0');
    } else {
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)setlocale(LC_ALL, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The C library's readings stop at a zero byte; the readers see the file.
  if (std::memchr(data, 0, size) != nullptr) return 0;
  const std::string text = withLongRuns(data, size);
  const char* path =
      balmot_fuzz::writeInputFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (path == nullptr) return 0;

  std::vector<float> floats;
  const Expected asFloats = reference(text.c_str(), &floats);
  BALMOTMultiChannelFloatImage f;
  initMultiChannelFloatImage(&f);
  const BALMOTResultCode floatCode = readImage(&f, path);
  compare(f, floatCode, asFloats, floats);

  // Each of the float reader's two ways alone: item by item is held to the
  // reference as the library is, and the library reads what it reads, bit for
  // bit; what the plain way takes, it reads as item by item does.
  BALMOTResultCode itemCode = BALMOT_OK;
  BALMOTResultCode plainCode = BALMOT_OK;
  BALMOTMultiChannelFloatImage item =
      readBy(balmot_detail::FloatReading::ItemByItemOnly, path, &itemCode);
  BALMOTMultiChannelFloatImage plain =
      readBy(balmot_detail::FloatReading::PlainOnly, path, &plainCode);
  compare(item, itemCode, asFloats, floats);
  require(itemCode == floatCode);
  if (floatCode == BALMOT_OK) {
    require(std::memcmp(f.m_Img, item.m_Img, sizeof(float) * item.m_ImgSize) == 0);
  }
  if (plainCode == BALMOT_OK) {
    require(itemCode == BALMOT_OK && plain.m_ImgSize == item.m_ImgSize);
    require(std::memcmp(plain.m_Img, item.m_Img, sizeof(float) * item.m_ImgSize) == 0);
  }
  std::free(item.m_Img);
  std::free(plain.m_Img);

  // The same file into an allocated record of the file's own size.
  if (floatCode == BALMOT_OK) {
    BALMOTMultiChannelFloatImage existing;
    initMultiChannelFloatImage(&existing);
    require(allocateMultiChannelFloatImage(&existing, f.m_XMax, f.m_YMax, f.m_ChannelNum) ==
            BALMOT_OK);
    compare(existing, readImage(&existing, path), asFloats, floats);
    destroyMultiChannelFloatImage(&existing);
    destroyMultiChannelFloatImage(&f);
  }

  std::vector<std::int32_t> ints;
  const Expected asInts = reference(text.c_str(), &ints);
  BALMOTMultiChannelIntImage i;
  initMultiChannelIntImage(&i);
  compare(i, readImage(&i, path), asInts, ints);
  if (i.m_ImgSize > 0) destroyMultiChannelIntImage(&i);
  return 0;
}
