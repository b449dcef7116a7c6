#include "BALMOTImageTextFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <type_traits>

#include <locale.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "../BALMOTResultCodes.h"
#include "BALMOTImageRecordOps.h"

namespace balmot_detail {
namespace {

// The C library's white space, as the "%d" and "%f" conversions skip it.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many characters of [at, end) match word, case ignored.
std::size_t matchWord(const char* at, const char* end, const char* word) {
  std::size_t n = 0;
  while (word[n] != '\0' && at + n < end && lower(at[n]) == word[n]) ++n;
  return n;
}

// The length of the input item "%f" takes from [begin, end) under the C
// standard's rule: the longest run that is, or begins, a number (an optional
// sign, then a decimal or hexadecimal float, inf, infinity, nan or
// nan(chars)). *complete tells whether that item is a number itself; "1e",
// "0x", "infin" and "nan(12" are items that are not.
std::size_t floatItemLength(const char* begin, const char* end, bool* complete) {
  const char* p = begin;
  *complete = false;
  auto itemTo = [begin](const char* stop) { return static_cast<std::size_t>(stop - begin); };
  if (p < end && (*p == '+' || *p == '-')) ++p;
  if (p == end) return itemTo(p);
  if (lower(*p) == 'i') {
    const std::size_t n = matchWord(p, end, "infinity");
    *complete = n == 3 || n == 8;
    return itemTo(p + n);
  }
  if (lower(*p) == 'n') {
    const std::size_t n = matchWord(p, end, "nan");
    if (n < 3) return itemTo(p + n);
    p += 3;
    if (p == end || *p != '(') {
      *complete = true;
      return itemTo(p);
    }
    ++p;
    while (p < end && (isDigit(*p) || (lower(*p) >= 'a' && lower(*p) <= 'z') || *p == '_')) ++p;
    if (p < end && *p == ')') {
      *complete = true;
      ++p;
    }
    return itemTo(p);
  }
  const bool hex = *p == '0' && p + 1 < end && lower(p[1]) == 'x';
  if (hex) p += 2;
  const auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
  bool digits = false;
  while (p < end && isMantissaDigit(*p)) {
    ++p;
    digits = true;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && isMantissaDigit(*p)) {
      ++p;
      digits = true;
    }
  }
  if (!digits) return itemTo(p);
  if (p < end && lower(*p) == (hex ? 'p' : 'e')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !isDigit(*q)) return itemTo(q);  // an exponent begun, not given
    while (q < end && isDigit(*q)) ++q;
    p = q;
  }
  *complete = true;
  return itemTo(p);
}

// A plain integer at p, digit by digit: one sign, at most ten digits (more,
// leading zeros perhaps, go the token way), within int32's range. Gives the
// character after the digits, or NULL; *value is set, perhaps to a number
// the caller then refuses for what follows it. kRoomForTheLongest: the
// caller knows that a sign, ten digits and one character more lie before
// end, so the digit loop, the reader's innermost, needs no end check of its
// own.
template <bool kRoomForTheLongest>
inline const char* plainIntEnd(const char* p, const char* end, std::int32_t* value) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const digits = p;
  std::uint64_t magnitude = 0;
  while ((kRoomForTheLongest || p < end) && p - digits < 10 && isDigit(*p)) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
  }
  if (p == digits || magnitude > (negative ? 2147483648u : 2147483647u)) return nullptr;
  *value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
  return p;
}

// The C locale, made once: numbers are read as in it whatever the host
// program's setlocale says (the writer always writes a '.').
locale_t cNumericLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// ---------------------------------------------------------------------------
// Writing: numbers are formatted into a fixed buffer and written in blocks.
// ---------------------------------------------------------------------------

class BlockWriter {
 public:
  // Made before the file is opened, so that a buffer that cannot be had
  // leaves an existing file as it was.
  void writeTo(std::FILE* file) { file_ = file; }
  // Room for one formatted number ("%f" of FLT_MAX is 46 characters).
  char* reserve() {
    if (length_ + kMaxNumber > sizeof buffer_) flush();
    return buffer_ + length_;
  }
  char* end() { return buffer_ + sizeof buffer_; }
  void commit(char* next) {
    length_ = static_cast<std::size_t>(next - buffer_);
    buffer_[length_++] = '\n';
  }
  bool flush() {
    if (length_ > 0 && std::fwrite(buffer_, 1, length_, file_) != length_) ok_ = false;
    length_ = 0;
    return ok_;
  }

  void putInt(std::int32_t value) { commit(std::to_chars(reserve(), end(), value).ptr); }

  // Exactly what printf("%f", (double)value) prints.
  void putFloat(float value) {
    char* at = reserve();
    if (std::isnan(value)) {
      commit(copy(at, std::signbit(value) ? "-nan" : "nan"));
    } else if (std::isinf(value)) {
      commit(copy(at, value < 0 ? "-inf" : "inf"));
    } else {
      commit(formatFixed6(at, value));
    }
  }

 private:
  // "%f" of a finite float, exact: the float is m * 2^e, so value * 10^6 is
  // m * 10^6 / 2^-e, rounded half to even as printf rounds; the integer and
  // fraction digits follow from that one integer. Large values go to to_chars.
  char* formatFixed6(char* at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
    const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    if (exponent > 0) {
      return std::to_chars(at, end(), static_cast<double>(value), std::chars_format::fixed, 6).ptr;
    }
    if (bits >> 31) *at++ = '-';
    const std::uint64_t scaled = mantissa * 1000000u;  // below 2^44
    std::uint64_t micros = 0;
    const int shift = -exponent;
    if (shift == 0) {
      micros = scaled;
    } else if (shift < 64) {
      micros = scaled >> shift;
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (micros & 1))) ++micros;
    }
    at = std::to_chars(at, end(), micros / 1000000u).ptr;
    *at++ = '.';
    std::uint32_t fraction = static_cast<std::uint32_t>(micros % 1000000u);
    for (int i = 5; i >= 0; --i) {
      at[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    return at + 6;
  }

  static char* copy(char* at, const char* text) {
    return std::copy(text, text + std::strlen(text), at);
  }
  static constexpr std::size_t kMaxNumber = 64;
  std::FILE* file_ = nullptr;
  char buffer_[1 << 16] = {};
  std::size_t length_ = 0;
  bool ok_ = true;
};

template <class T>
BALMOTResultCode writeFile(const char* path, std::int32_t xMax, std::int32_t yMax,
                           std::int32_t channelNum, const T* elements, std::int32_t count) {
  // The block buffer lives on the heap (no exception may leave the
  // library) and is had before the open empties the file.
  const std::unique_ptr<BlockWriter> writer(new (std::nothrow) BlockWriter);
  if (writer == nullptr) return BALMOT_ERR_NO_MEMORY;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return BALMOT_ERR_FILE;
  writer->writeTo(file);
  writer->putInt(xMax);
  writer->putInt(yMax);
  writer->putInt(channelNum);
  for (std::int32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      writer->putFloat(elements[i]);
    } else {
      writer->putInt(elements[i]);
    }
  }
  const bool written = writer->flush();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? BALMOT_OK : BALMOT_ERR_FILE;
}

// ---------------------------------------------------------------------------
// Reading: the file is read through a fixed buffer; a number is parsed once a
// whole white-space delimited token is in it.
// ---------------------------------------------------------------------------

class NumberScanner {
 public:
  explicit NumberScanner(std::FILE* file) : file_(file) {}

  bool readInt(std::int32_t* value) {
    if (readPlain(value)) return true;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!nextToken(&begin, &end)) return false;
    const char* digits = begin;
    bool negative = false;
    if (*digits == '+' || *digits == '-') negative = *digits++ == '-';
    if (digits == end || *digits < '0' || *digits > '9') return false;  // one sign, then digits
    // Parsed as a magnitude so that "-2147483648" is accepted.
    std::uint32_t magnitude = 0;
    const auto [next, ec] = std::from_chars(digits, end, magnitude);
    if (ec != std::errc() || next == digits) return false;
    const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
    if (magnitude > limit) return false;
    *value =
        negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    consume(next);
    return true;
  }

  bool readFloat(float* value) {
    if (readPlain(value)) return true;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!nextToken(&begin, &end)) return false;
    bool complete = false;
    const char* itemEnd = begin + floatItemLength(begin, end, &complete);
    if (!complete) return false;
    // Hexadecimal floats, values beyond float's range (which "%f" turns into
    // infinity or a denormal), inf and nan: the C library converts the item,
    // always in the C locale. The item is made a C string in place; the buffer
    // has a spare byte past any token for it.
    const locale_t cLocale = cNumericLocale();
    if (cLocale == locale_t{}) return false;
    const std::size_t stop = static_cast<std::size_t>(itemEnd - buffer_);
    const char saved = buffer_[stop];
    buffer_[stop] = '\0';
    char* next = nullptr;
    const float parsed = strtof_l(begin, &next, cLocale);
    buffer_[stop] = saved;
    if (next != itemEnd) return false;
    *value = parsed;
    consume(next);
    return true;
  }

  // The common case, a decimal number followed by white space that is already
  // in the buffer, parsed in one pass. Anything else (a number that may go on
  // past the buffer, hexadecimal, out of range, a second sign, a number with
  // something other than white space after it) gets false with nothing
  // consumed, and goes the token-by-token way.
  template <class T>
  bool readPlain(T* value) {
    while (position_ < length_ && isSpace(buffer_[position_])) ++position_;
    const char* const begin = buffer_ + position_;
    const char* const end = buffer_ + length_;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      const char* const next = plainIntEnd<false>(begin, end, value);
      if (next == nullptr || !(next < end ? isSpace(*next) : atEnd_)) return false;
      consume(next);
      return true;
    }
    const char* body = begin;
    if (body < end && *body == '+') ++body;  // from_chars takes '-' itself, not '+'
    if (body == end || (body != begin && (*body == '+' || *body == '-'))) return false;
    std::from_chars_result parsed{};
    if constexpr (std::is_same_v<T, float>) {
      parsed = std::from_chars(body, end, *value, std::chars_format::general);
    } else {
      parsed = std::from_chars(body, end, *value);
    }
    if (parsed.ec != std::errc() || !(parsed.ptr < end ? isSpace(*parsed.ptr) : atEnd_)) {
      return false;
    }
    consume(parsed.ptr);
    return true;
  }

  // Plain integers, as readPlain takes them, read into out[0, room) one after
  // the other while each lies well inside the buffer; returns how many. The
  // position stays in a local between numbers, where readPlain's member would
  // be stored and loaded again for each one. Stops, with nothing of the next
  // number consumed, near the buffer's end and at anything readPlain would
  // not take; the caller reads that one number the general way.
  std::int32_t readPlainIntRun(std::int32_t* out, std::int32_t room) {
    // White space, then room for a sign, ten digits and one character after.
    constexpr std::ptrdiff_t kLongest = 12;
    const char* p = buffer_ + position_;
    const char* const end = buffer_ + length_;
    std::int32_t n = 0;
    while (n < room) {
      const char* q = p;
      while (q < end && isSpace(*q)) ++q;
      if (end - q < kLongest) break;
      const char* const next = plainIntEnd<true>(q, end, &out[n]);
      if (next == nullptr || !isSpace(*next)) break;
      ++n;
      p = next;
    }
    consume(p);
    return n;
  }

  // Bytes read from the file but not yet consumed count as still to come.
  long long consumedBytes() const {
    return fileBytes_ - static_cast<long long>(length_ - position_);
  }

 private:
  // Skips white space and makes sure the token that follows lies wholly in the
  // buffer. False at the end of the file, on a read error, or for a token
  // longer than the buffer (no number is that long).
  bool nextToken(const char** begin, const char** end) {
    for (;;) {
      while (position_ < length_ && isSpace(buffer_[position_])) ++position_;
      if (position_ < length_) {
        std::size_t stop = position_;
        while (stop < length_ && !isSpace(buffer_[stop])) ++stop;
        if (stop < length_ || atEnd_) {
          *begin = buffer_ + position_;
          *end = buffer_ + stop;
          return true;
        }
      }
      if (atEnd_ || !refill()) return false;
    }
  }

  bool refill() {
    if (position_ == 0 && length_ == kCapacity) return false;  // token too long
    std::memmove(buffer_, buffer_ + position_, length_ - position_);
    length_ -= position_;
    position_ = 0;
    const std::size_t got = std::fread(buffer_ + length_, 1, kCapacity - length_, file_);
    if (got == 0) {
      atEnd_ = true;
      return !std::ferror(file_);
    }
    length_ += got;
    fileBytes_ += static_cast<long long>(got);
    return true;
  }

  void consume(const char* next) { position_ = static_cast<std::size_t>(next - buffer_); }

  static constexpr std::size_t kCapacity = 1 << 16;
  std::FILE* file_;
  char buffer_[kCapacity + 1] = {};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  long long fileBytes_ = 0;
  bool atEnd_ = false;
};

bool readNumber(NumberScanner& scanner, float* value) { return scanner.readFloat(value); }
bool readNumber(NumberScanner& scanner, std::int32_t* value) { return scanner.readInt(value); }

// The elements of a regular file can be counted before any is read: each takes
// at least one character and the separator before it (the one after the
// header is still unread). Elsewhere (a pipe) the buffer grows as numbers
// arrive, so a header alone obtains nothing large.
std::int32_t initialCapacity(std::FILE* file, const NumberScanner& scanner, std::int32_t count,
                             bool* tooShort) {
  struct stat info = {};
  *tooShort = false;
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    const long long left = static_cast<long long>(info.st_size) - scanner.consumedBytes();
    *tooShort = left < 2LL * count;
    return count;
  }
  return count < (1 << 16) ? count : (1 << 16);
}

template <class T>
BALMOTResultCode readElements(std::FILE* file, NumberScanner& scanner, std::int32_t count,
                              T** elements) {
  bool tooShort = false;
  std::int32_t capacity = initialCapacity(file, scanner, count, &tooShort);
  if (tooShort) return BALMOT_ERR_FILE;
  T* buffer = static_cast<T*>(std::malloc(static_cast<std::size_t>(capacity) * sizeof(T)));
  if (buffer == nullptr) return BALMOT_ERR_NO_MEMORY;
  for (std::int32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
      if (i < capacity) i += scanner.readPlainIntRun(buffer + i, capacity - i);
      if (i == count) break;
    }
    if (i == capacity) {
      capacity = capacity > count / 2 ? count : capacity * 2;
      T* grown =
          static_cast<T*>(std::realloc(buffer, static_cast<std::size_t>(capacity) * sizeof(T)));
      if (grown == nullptr) {
        std::free(buffer);
        return BALMOT_ERR_NO_MEMORY;
      }
      buffer = grown;
    }
    if (!readNumber(scanner, &buffer[i])) {
      std::free(buffer);
      return BALMOT_ERR_FILE;
    }
  }
  *elements = buffer;
  return BALMOT_OK;
}

template <class T>
BALMOTResultCode readFile(const char* path, const ImageTextHeader* expected,
                          ImageTextHeader* header, T** elements) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return BALMOT_ERR_FILE;
  const std::unique_ptr<NumberScanner> scanner(new (std::nothrow) NumberScanner(file));
  if (scanner == nullptr) {
    (void)std::fclose(file);
    return BALMOT_ERR_NO_MEMORY;
  }
  ImageTextHeader read{};
  BALMOTResultCode code = BALMOT_OK;
  // Against an expected size any three integers that differ from it are a
  // mismatch, before the header is judged on its own.
  const bool threeIntegers = scanner->readInt(&read.xMax) && scanner->readInt(&read.yMax) &&
                             scanner->readInt(&read.channelNum);
  if (threeIntegers && expected != nullptr &&
      (read.xMax != expected->xMax || read.yMax != expected->yMax ||
       read.channelNum != expected->channelNum)) {
    code = BALMOT_ERR_SIZE_MISMATCH;
  } else if (!threeIntegers ||
             !imageElementCount(read.xMax, read.yMax, read.channelNum, &read.count)) {
    code = BALMOT_ERR_FILE;
  } else {
    code = readElements(file, *scanner, read.count, elements);
  }
  (void)std::fclose(file);
  if (code == BALMOT_OK) *header = read;
  return code;
}

}  // namespace

BALMOTResultCode writeImageTextFile(const char* path, std::int32_t xMax, std::int32_t yMax,
                                    std::int32_t channelNum, const float* elements,
                                    std::int32_t count) {
  return writeFile(path, xMax, yMax, channelNum, elements, count);
}

BALMOTResultCode writeImageTextFile(const char* path, std::int32_t xMax, std::int32_t yMax,
                                    std::int32_t channelNum, const std::int32_t* elements,
                                    std::int32_t count) {
  return writeFile(path, xMax, yMax, channelNum, elements, count);
}

BALMOTResultCode readImageTextFile(const char* path, const ImageTextHeader* expected,
                                   ImageTextHeader* header, float** elements) {
  return readFile(path, expected, header, elements);
}

BALMOTResultCode readImageTextFile(const char* path, const ImageTextHeader* expected,
                                   ImageTextHeader* header, std::int32_t** elements) {
  return readFile(path, expected, header, elements);
}

}  // namespace balmot_detail
