#include "ParamFileReader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdio.h>
#include <sys/stat.h>

#include <BALMOT/BALMOTMisc/BALMOTMisc.h>
#include <BALMOT/BALMOTResultCodes.h>
#include "ConsoleMessage.h"

namespace balmot_programs {

namespace {

enum class TokenResult : std::uint8_t { Ok, End, TooLong, ZeroByte, ReadError };

// How much of an over-long token a message shows.
constexpr std::size_t kShownLength = 40;

// Reads the next maximal run of non-white-space characters, as "%s" does, but
// never stores more than maxLength of them. Reading stops at once at a zero
// byte, and as soon as a token is known to be too long and *shown holds as
// much of its start as a message shows: a file that never ends (/dev/zero, a
// stalled pipe) or one huge token cannot keep the reader busy.
TokenResult readToken(std::FILE* file, char* buffer, std::size_t maxLength, std::string* shown) {
  int c = std::getc(file);
  while (c != EOF && std::isspace(c)) c = std::getc(file);
  if (c == EOF) return std::ferror(file) ? TokenResult::ReadError : TokenResult::End;

  std::size_t length = 0;
  shown->clear();
  for (; c != EOF && !std::isspace(c); c = std::getc(file)) {
    if (c == 0) return TokenResult::ZeroByte;
    if (length < maxLength) buffer[length] = static_cast<char>(c);
    if (length < kShownLength) shown->push_back(static_cast<char>(c));
    ++length;
    if (length > maxLength && length >= kShownLength) {
      // Past the limit with the excerpt complete: one more character at most,
      // to tell whether the excerpt is the whole token.
      if (length > kShownLength) {
        *shown += "...";
      } else {
        c = std::getc(file);
        if (c != EOF && !std::isspace(c)) *shown += "...";
      }
      return TokenResult::TooLong;
    }
  }
  if (c == EOF && std::ferror(file)) return TokenResult::ReadError;
  if (length > maxLength) return TokenResult::TooLong;
  buffer[length] = '\0';
  return TokenResult::Ok;
}

// What a message is about: a title ("the title"), or a part of a record
// ("the value of record 2, the frame width"), which takes a comma after it
// in the middle of a sentence.
struct Subject {
  std::string text;
  bool ofRecord = false;
  std::string inSentence() const { return ofRecord ? text + "," : text; }
};

Subject partOfRecord(const ParamFileReader* reader, const char* part, int recordNumber) {
  return Subject{std::string(part) + " of " + recordName(reader, recordNumber), true};
}

bool reportToken(const ParamFileReader* reader, TokenResult result, const Subject& what,
                 std::size_t maxLength, const std::string& shown) {
  switch (result) {
    case TokenResult::Ok:
      return true;
    case TokenResult::End:
      tell("The %s %s ends before %s", reader->kind, reader->fileName, what.text.c_str());
      return false;
    case TokenResult::TooLong:
      tell("In the %s %s, %s is longer than %zu characters: \"%s\"", reader->kind, reader->fileName,
           what.inSentence().c_str(), maxLength, shown.c_str());
      return false;
    case TokenResult::ZeroByte:
      tell("In the %s %s, %s holds a zero byte", reader->kind, reader->fileName,
           what.inSentence().c_str());
      return false;
    case TokenResult::ReadError:
      tell("Can not read the %s %s", reader->kind, reader->fileName);
      return false;
  }
  return false;
}

bool readNamedToken(ParamFileReader* reader, const Subject& what, char* buffer,
                    std::size_t maxLength) {
  std::string shown;
  const TokenResult result = readToken(reader->file, buffer, maxLength, &shown);
  return reportToken(reader, result, what, maxLength, shown);
}

// What a message adds where tokens look shifted by a title that is not there.
const char* const kTitleMissing =
    "is a title missing above this record? A missing title shifts every token after it";

bool readKeyAndSeparator(ParamFileReader* reader, int recordNumber) {
  if (!readNamedToken(reader, partOfRecord(reader, "the key", recordNumber), reader->key,
                      kKeyLength)) {
    return false;
  }
  const Subject what = partOfRecord(reader, "the separator", recordNumber);
  std::string shown;
  const TokenResult result = readToken(reader->file, reader->separator, kSeparatorLength, &shown);
  if (result != TokenResult::TooLong) {
    return reportToken(reader, result, what, kSeparatorLength, shown);
  }
  // A separator of more than one character is nearly always a token shifted
  // by white space where none belongs: say the rule. Where the key itself is
  // one sign ("="), the record starts a token late: a title is missing.
  const bool keyIsASign = reader->key[0] != '\0' && reader->key[1] == '\0' &&
                          std::isalnum(static_cast<unsigned char>(reader->key[0])) == 0;
  const std::string titleHint = keyIsASign
                                    ? std::string(". Its key is \"") + reader->key +
                                          "\", a separator where a key belongs: " + kTitleMissing
                                    : std::string();
  tell(
      "In the %s %s, %s is \"%s\", not one character: records are written "
      "key = value, with white space around a one-character separator, and no "
      "title, key or value may hold white space (a value with a space in it, or a "
      "record written key=value, shifts every later token)%s",
      reader->kind, reader->fileName, what.inSentence().c_str(), shown.c_str(), titleHint.c_str());
  return false;
}

bool parseInt(const char* text, int* value) {
  // The whole token must be the number: "%d" would stop at "12abc" and leave
  // "abc" to be misread as the next token.
  const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

bool openParamFile(ParamFileReader* reader, const char* fileName, const char* kind,
                   RecordMeanings meanings) {
  reader->fileName = fileName;
  reader->kind = kind;
  reader->meanings = meanings;
  reader->file = std::fopen(fileName, "r");
  if (reader->file == nullptr) {
    const int error = errno;
    tell("Can not open the %s %s: %s%s", kind, fileName, std::strerror(error),
         workingFolderNote(fileName).c_str());
    return false;
  }
  // A directory opens for reading too, and only its reads fail.
  struct stat info = {};
  if (fstat(fileno(reader->file), &info) == 0 && S_ISDIR(info.st_mode)) {
    tell("The %s %s is a directory, not a file", kind, fileName);
    closeParamFile(reader);
    return false;
  }
  return true;
}

void closeParamFile(ParamFileReader* reader) {
  if (reader->file != nullptr) (void)std::fclose(reader->file);
  reader->file = nullptr;
}

std::string recordName(const ParamFileReader* reader, int recordNumber) {
  std::string name = "record " + std::to_string(recordNumber);
  const RecordMeanings& meanings = reader->meanings;
  if (recordNumber >= 1 && recordNumber <= meanings.count) {
    name += std::string(", ") + meanings.names[recordNumber - 1];
  }
  return name;
}

bool readTitle(ParamFileReader* reader, const char* which) {
  return readNamedToken(reader, Subject{std::string("the ") + which}, reader->title, kTitleLength);
}

bool readWordRecord(ParamFileReader* reader, int recordNumber, char* value,
                    std::size_t valueLength) {
  return readKeyAndSeparator(reader, recordNumber) &&
         readNamedToken(reader, partOfRecord(reader, "the value", recordNumber), value,
                        valueLength);
}

bool readIntRecord(ParamFileReader* reader, int recordNumber, int* value) {
  // Room for any signed 32-bit value, with leading zeros to spare.
  char text[64];
  if (!readKeyAndSeparator(reader, recordNumber)) return false;
  const Subject what = partOfRecord(reader, "the value", recordNumber);
  std::string shown;
  const TokenResult result = readToken(reader->file, text, sizeof text - 1, &shown);
  if (result == TokenResult::End || result == TokenResult::ReadError) {
    return reportToken(reader, result, what, sizeof text - 1, shown);
  }
  if (result == TokenResult::Ok && parseInt(text, value)) return true;
  // A word where a number belongs is nearly always a token shifted by a
  // missing title: every record is three tokens, so all that follow move.
  const bool word = std::isalpha(static_cast<unsigned char>(shown.empty() ? ' ' : shown[0])) != 0;
  tell("In the %s %s, %s is \"%s\", not a signed 32-bit integer%s%s%s", reader->kind,
       reader->fileName, what.inSentence().c_str(), shown.c_str(),
       word ? " (a word where a number belongs: " : "", word ? kTitleMissing : "", word ? ")" : "");
  return false;
}

namespace {

// The record whose meaning is meaning, by number and meaning; the meaning
// alone where no record has it.
std::string recordNamed(const ParamFileReader* reader, const char* meaning) {
  for (int n = 1; n <= reader->meanings.count; ++n) {
    if (std::strcmp(reader->meanings.names[n - 1], meaning) == 0) return recordName(reader, n);
  }
  return meaning;
}

}  // namespace

bool composeFrameName(const ParamFileReader* reader, const char* imgPath, const char* imgBaseName,
                      int indx, const char* imgFormat, int zeroPaddingFormatSize,
                      int maxZeroPaddingImgIndx, char* imgName) {
  if (constructImageName(imgPath, imgBaseName, indx, imgFormat, zeroPaddingFormatSize,
                         maxZeroPaddingImgIndx, imgName, kImageNameLength + 1) == BALMOT_OK) {
    return true;
  }
  // The value at fault, in the order the name's rules are checked.
  std::string fault;
  if (indx < 0) {
    fault = "the frame index " + std::to_string(indx) + " is below 0";
  } else if (zeroPaddingFormatSize < 0) {
    fault = recordNamed(reader, kZeroPaddingMeaning) + ", is " +
            std::to_string(zeroPaddingFormatSize) + ", below 0";
  } else if (maxZeroPaddingImgIndx < 1) {
    fault = recordNamed(reader, kLargestPaddedMeaning) + ", is " +
            std::to_string(maxZeroPaddingImgIndx) + ", below 1";
  } else {
    fault = "the name would be longer than " + std::to_string(kImageNameLength) + " characters";
  }
  tell("The %s %s gives no frame file name for frame number %d: %s", reader->kind, reader->fileName,
       indx, fault.c_str());
  return false;
}

}  // namespace balmot_programs
