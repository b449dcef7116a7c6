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
// Reading: the file is read through a fixed buffer, and a zero byte always
// follows what the buffer holds, so a scan stops at the buffer's end as at any
// other character that is no part of a number. Before an item is parsed, the
// unread bytes move to the buffer's start and more are read after them when
// fewer than an ordinary item's length are left, so ordinary items lie whole
// in the buffer. Integers have one parser, which reads leading zeros of any
// number across refills. Floats have two ways: std::from_chars in the buffer
// for a plain decimal item, and for every other item (hexadecimal, inf, nan,
// out of range, longer than the buffer) a character-by-character reading
// across refills, so that an item of any length is read in the buffer's
// memory.
// ---------------------------------------------------------------------------

// The significant digits of a mantissa of any length, as few as decide the
// float it rounds to: the first kKept after the leading zeros, then a 1 when
// any digit dropped is not zero. That 1 lies strictly between the kept digits
// and their next value, as the whole mantissa did, and no rounding point of a
// float lies there: a halfway point between two floats (or between FLT_MAX
// and the overflow) has at most 113 significant decimal digits (an odd
// multiple of 2^-150 at the smallest) and 8 hexadecimal ones. The value is
// 0.<digits> * base^scale.
class Significand {
 public:
  static constexpr int kKept = 256;

  void integerDigit(char d) {
    if (count_ == 0 && d == '0') return;
    ++scale_;
    keep(d);
  }
  void fractionDigit(char d) {
    if (count_ == 0 && d == '0') {
      --scale_;
      return;
    }
    keep(d);
  }
  bool isZero() const { return count_ == 0; }
  // Bounded by the length of one item, far from long long's range.
  long long scale() const { return scale_; }
  char* write(char* out) const {
    out = std::copy(digits_, digits_ + count_, out);
    if (sticky_) *out++ = '1';
    return out;
  }

 private:
  void keep(char d) {
    if (count_ < kKept) {
      digits_[count_++] = d;
    } else if (d != '0') {
      sticky_ = true;
    }
  }
  char digits_[kKept] = {};
  int count_ = 0;
  bool sticky_ = false;
  long long scale_ = 0;
};

// Exponents saturate here: beyond it every mantissa of a readable file gives
// infinity or zero already.
constexpr long long kExponentLimit = 100000000000000000LL;  // 1e17
// The exponent written for strtof_l: 0.d * 10^100000 and 0.d * 10^-100000 are
// as far beyond float's range as any larger one.
constexpr long long kWrittenExponentLimit = 100000;
// The characters of "nan(...)" handed on for the C library's NaN payload;
// a longer sequence reads as a NaN without one.
constexpr std::size_t kNanCharsKept = 64;

inline bool isNanChar(char c) {
  return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
}

class NumberScanner {
 public:
  explicit NumberScanner(std::FILE* file) : file_(file) {}

  // "%d" of the next count items into out: each is one sign, then digits
  // however many, within int32's range. False at the first that is not.
  bool readInts(std::int32_t* out, std::int32_t count) {
    const char* p = buffer_ + position_;
    for (std::int32_t i = 0; i < count; ++i) {
      p = intEnd(p, &out[i]);
      if (p == nullptr) return false;
    }
    consume(p);
    return true;
  }

  // "%f" of the next count items into out, each the fast way where that takes
  // it and item by item otherwise, or only one of the two ways (see
  // FloatReading).
  template <FloatReading kReading>
  bool readFloats(float* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (kReading != FloatReading::ItemByItemOnly && readPlainFloat(&out[i])) continue;
      if (kReading == FloatReading::PlainOnly || !readFloatItem(&out[i])) return false;
    }
    return true;
  }

  // Whether a read from the file failed: whatever was read is then refused.
  bool failed() const { return failed_; }

  // Bytes read from the file but not yet consumed count as still to come.
  long long consumedBytes() const {
    return fileBytes_ - static_cast<long long>(length_ - position_);
  }

 private:
  // "%d" of the item after the white space at p: gives the character after
  // its digits, or NULL (*value then perhaps set). From the first digit that
  // is not a leading zero the buffer holds ten digits and the character after
  // them, or the whole rest of the file, so the digit loop, the reader's
  // innermost, needs no end check: an eleventh digit means out of range.
  const char* intEnd(const char* p, std::int32_t* value) {
    constexpr std::ptrdiff_t kDigitsAndNext = 11;
    p = withRoom(skipSpace(p), 1 + kDigitsAndNext);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    bool leadingZero = false;
    while (*p == '0') {
      leadingZero = true;
      p = withRoom(p + 1, kDigitsAndNext);
    }
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    while (p - digits < kDigitsAndNext - 1 && isDigit(*p)) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
    }
    // Parsed as a magnitude so that "-2147483648" is accepted.
    if ((p == digits && !leadingZero) || isDigit(*p) ||
        magnitude > (negative ? 2147483648u : 2147483647u)) {
      return nullptr;
    }
    *value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude))
                      : static_cast<std::int32_t>(magnitude);
    return p;
  }

  // The fast way: a plain decimal item (one sign, digits, a point, an
  // exponent) that from_chars takes whole in the buffer, followed by white
  // space or the end of the file. Any other item (hexadecimal, inf, nan,
  // whose payload from_chars drops; out of range; a second sign; longer than
  // the room made; followed by anything else) gets false with only the white
  // space before it consumed, and is read item by item.
  bool readPlainFloat(float* value) {
    constexpr std::ptrdiff_t kRoom = 64;
    const char* const begin = withRoom(skipSpace(buffer_ + position_), kRoom);
    consume(begin);
    const char* body = begin;
    if (*body == '+') ++body;  // from_chars takes '-' itself, not '+'
    const char first = *body == '-' && body == begin ? body[1] : *body;
    if (!isDigit(first) && first != '.') return false;
    const std::from_chars_result parsed =
        std::from_chars(body, buffer_ + length_, *value, std::chars_format::general);
    if (parsed.ec != std::errc() ||
        !(isSpace(*parsed.ptr) || (parsed.ptr == buffer_ + length_ && atEnd_))) {
      return false;
    }
    consume(parsed.ptr);
    return true;
  }

  // "%f" of the next item under the C standard's rule: the longest run that
  // is, or begins, a number (an optional sign, then a decimal or hexadecimal
  // float, inf, infinity, nan or nan(chars)), refused when it is not a number
  // itself ("1e", "0x", "infin", "nan(12"). The item is taken into item_ as a
  // short text that converts to the same float (the digits a Significand
  // keeps, with the exponent moved to match), which the C library converts,
  // always in the C locale.
  bool readFloatItem(float* value) {
    consume(skipSpace(buffer_ + position_));
    char* out = item_;
    const char sign = peek();
    if (sign == '+' || sign == '-') {
      if (sign == '-') *out++ = '-';
      advance();
    }
    const char first = lower(peek());
    const bool complete = first == 'i'   ? takeInfinity(&out)
                          : first == 'n' ? takeNan(&out)
                                         : takeFinite(&out);
    if (!complete) return false;
    *out = '\0';
    const locale_t cLocale = cNumericLocale();
    if (cLocale == locale_t{}) return false;
    char* next = nullptr;
    const float parsed = strtof_l(item_, &next, cLocale);
    if (next != out) return false;
    *value = parsed;
    return true;
  }

  // "inf" or "infinity", case ignored, as many characters of it as match.
  bool takeInfinity(char** out) {
    const std::size_t n = takeWord("infinity");
    if (n != 3 && n != 8) return false;
    *out = std::copy_n("inf", 3, *out);
    return true;
  }

  bool takeNan(char** out) {
    if (takeWord("nan") < 3) return false;
    *out = std::copy_n("nan", 3, *out);
    if (peek() != '(') return true;
    advance();
    char chars[kNanCharsKept];
    std::size_t count = 0;
    for (char c = peek(); isNanChar(c); c = peek()) {
      if (count < kNanCharsKept) chars[count] = c;
      ++count;
      advance();
    }
    if (peek() != ')') return false;
    advance();
    if (count <= kNanCharsKept) {
      *(*out)++ = '(';
      *out = std::copy_n(chars, count, *out);
      *(*out)++ = ')';
    }
    return true;
  }

  // A decimal or hexadecimal float: digits with perhaps a point among them,
  // then perhaps an exponent.
  bool takeFinite(char** out) {
    Significand digits;
    bool hex = false;
    bool anyDigit = false;
    if (peek() == '0') {
      advance();
      hex = lower(peek()) == 'x';
      if (hex) {
        advance();
      } else {
        anyDigit = true;
      }
    }
    const auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    for (char c = peek(); isMantissaDigit(c); c = peek()) {
      digits.integerDigit(c);
      anyDigit = true;
      advance();
    }
    if (peek() == '.') {
      advance();
      for (char c = peek(); isMantissaDigit(c); c = peek()) {
        digits.fractionDigit(c);
        anyDigit = true;
        advance();
      }
    }
    if (!anyDigit) return false;
    long long exponent = 0;
    if (lower(peek()) == (hex ? 'p' : 'e')) {
      advance();
      bool negative = false;
      if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        advance();
      }
      if (!isDigit(peek())) return false;  // an exponent begun, not given
      for (char c = peek(); isDigit(c); c = peek()) {
        if (exponent < kExponentLimit) exponent = exponent * 10 + (c - '0');
        advance();
      }
      if (negative) exponent = -exponent;
    }
    if (digits.isZero()) {
      *(*out)++ = '0';
      return true;
    }
    *out = digits.write(std::copy_n(hex ? "0x0." : "0.", hex ? 4 : 2, *out));
    *(*out)++ = hex ? 'p' : 'e';
    const long long scaled = digits.scale() * (hex ? 4 : 1) + exponent;
    *out = std::to_chars(*out, item_ + sizeof item_,
                         std::clamp(scaled, -kWrittenExponentLimit, kWrittenExponentLimit))
               .ptr;
    return true;
  }

  // How many characters of word (lower case) come next, case ignored; those
  // are consumed.
  std::size_t takeWord(const char* word) {
    std::size_t n = 0;
    while (word[n] != '\0' && lower(peek()) == word[n]) {
      advance();
      ++n;
    }
    return n;
  }

  // The first character at or after p that is not white space, refilling
  // the buffer as it is used up.
  const char* skipSpace(const char* p) {
    for (;;) {
      while (isSpace(*p)) ++p;
      if (p != buffer_ + length_ || atEnd_) return p;
      p = refillFrom(p);
    }
  }

  // p, or where its bytes moved to: with room bytes after it in the buffer,
  // or all that the file has left.
  const char* withRoom(const char* p, std::ptrdiff_t room) {
    return buffer_ + length_ - p < room ? refillFrom(p) : p;
  }

  // The character at the read position, refilling the buffer when it is all
  // consumed; '\0' at the end of the file or on a read error (failed_ tells).
  // A zero byte in the file ends an item just as the end does.
  char peek() {
    if (position_ == length_) refillFrom(buffer_ + position_);
    return buffer_[position_];
  }
  void advance() { ++position_; }

  // Keeps the unread bytes from `from` on, moved to the buffer's start, and
  // reads the rest of the buffer from the file; gives where they now start.
  // fread gives less than asked only at the end of the file or on an error.
  // Kept out of line: the loops that call it keep their registers.
  [[gnu::noinline]] const char* refillFrom(const char* from) {
    if (atEnd_) return from;
    const std::size_t kept = length_ - static_cast<std::size_t>(from - buffer_);
    std::memmove(buffer_, from, kept);
    const std::size_t asked = kCapacity - kept;
    const std::size_t got = std::fread(buffer_ + kept, 1, asked, file_);
    fileBytes_ += static_cast<long long>(got);
    length_ = kept + got;
    buffer_[length_] = '\0';
    position_ = 0;
    if (got < asked) {
      atEnd_ = true;
      failed_ = std::ferror(file_) != 0;
    }
    return buffer_;
  }

  void consume(const char* next) { position_ = static_cast<std::size_t>(next - buffer_); }

  static constexpr std::size_t kCapacity = 1 << 16;
  std::FILE* file_;
  // What was read, then the zero byte that ends it.
  char buffer_[kCapacity + 1] = {};
  // A sign, "0x0.", the digits kept, the sticky digit, the exponent, '\0'.
  char item_[1 + 4 + Significand::kKept + 1 + 1 + 8 + 1] = {};
  static_assert(sizeof item_ >= 1 + 4 + kNanCharsKept + 2, "room for nan(chars)");
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  long long fileBytes_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

bool readNumbers(NumberScanner& scanner, float* out, std::int32_t count, FloatReading reading) {
  switch (reading) {
    case FloatReading::PlainWhereItTakes:
      return scanner.readFloats<FloatReading::PlainWhereItTakes>(out, count);
    case FloatReading::ItemByItemOnly:
      return scanner.readFloats<FloatReading::ItemByItemOnly>(out, count);
    case FloatReading::PlainOnly:
      return scanner.readFloats<FloatReading::PlainOnly>(out, count);
  }
  return false;
}
bool readNumbers(NumberScanner& scanner, std::int32_t* out, std::int32_t count, FloatReading) {
  return scanner.readInts(out, count);
}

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
                              FloatReading reading, T** elements) {
  bool tooShort = false;
  std::int32_t capacity = initialCapacity(file, scanner, count, &tooShort);
  if (tooShort) return BALMOT_ERR_FILE;
  T* buffer = static_cast<T*>(std::malloc(static_cast<std::size_t>(capacity) * sizeof(T)));
  if (buffer == nullptr) return BALMOT_ERR_NO_MEMORY;
  for (std::int32_t done = 0;;) {
    if (!readNumbers(scanner, buffer + done, capacity - done, reading)) {
      std::free(buffer);
      return BALMOT_ERR_FILE;
    }
    if (capacity == count) break;
    done = capacity;
    capacity = capacity > count / 2 ? count : capacity * 2;
    T* grown =
        static_cast<T*>(std::realloc(buffer, static_cast<std::size_t>(capacity) * sizeof(T)));
    if (grown == nullptr) {
      std::free(buffer);
      return BALMOT_ERR_NO_MEMORY;
    }
    buffer = grown;
  }
  *elements = buffer;
  return BALMOT_OK;
}

template <class T>
BALMOTResultCode readFile(const char* path, const ImageTextHeader* expected, FloatReading reading,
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
  std::int32_t fields[3] = {};
  const bool threeIntegers = scanner->readInts(fields, 3) && !scanner->failed();
  read.xMax = fields[0];
  read.yMax = fields[1];
  read.channelNum = fields[2];
  if (threeIntegers && expected != nullptr &&
      (read.xMax != expected->xMax || read.yMax != expected->yMax ||
       read.channelNum != expected->channelNum)) {
    code = BALMOT_ERR_SIZE_MISMATCH;
  } else if (!threeIntegers ||
             !imageElementCount(read.xMax, read.yMax, read.channelNum, &read.count)) {
    code = BALMOT_ERR_FILE;
  } else {
    code = readElements(file, *scanner, read.count, reading, elements);
    if (code == BALMOT_OK && scanner->failed()) {
      std::free(*elements);
      code = BALMOT_ERR_FILE;
    }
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
  return readFile(path, expected, FloatReading::PlainWhereItTakes, header, elements);
}

BALMOTResultCode readImageTextFile(const char* path, const ImageTextHeader* expected,
                                   ImageTextHeader* header, std::int32_t** elements) {
  return readFile(path, expected, FloatReading::PlainWhereItTakes, header, elements);
}

BALMOTResultCode readImageTextFile(const char* path, FloatReading reading, ImageTextHeader* header,
                                   float** elements) {
  return readFile(path, nullptr, reading, header, elements);
}

}  // namespace balmot_detail
