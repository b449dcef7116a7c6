#include "ParamFileReader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "../../BALMOT/BALMOTMisc/BALMOTMisc.h"

namespace {

enum class TokenResult { Ok, End, TooLong, ZeroByte };

// Reads the next maximal run of non-white-space characters, as "%s" does, but
// never more than maxLength of them.
TokenResult readToken(std::FILE* file, char* buffer, std::size_t maxLength) {
  int c = std::getc(file);
  while (c != EOF && std::isspace(c)) c = std::getc(file);
  if (c == EOF) return TokenResult::End;

  std::size_t length = 0;
  TokenResult result = TokenResult::Ok;
  while (c != EOF && !std::isspace(c)) {
    if (c == 0) result = TokenResult::ZeroByte;
    if (length == maxLength) return TokenResult::TooLong;
    buffer[length++] = static_cast<char>(c);
    c = std::getc(file);
  }
  buffer[length] = '\0';
  return result;
}

bool readNamedToken(ParamFileReader* reader, const std::string& what, char* buffer,
                    std::size_t maxLength) {
  switch (readToken(reader->file, buffer, maxLength)) {
    case TokenResult::Ok:
      return true;
    case TokenResult::End:
      (void)std::fprintf(stderr, "\n\n The %s %s ends before %s \n\n", reader->kind,
                         reader->fileName, what.c_str());
      return false;
    case TokenResult::TooLong:
      (void)std::fprintf(stderr, "\n\n In the %s %s, %s is longer than %zu characters \n\n",
                         reader->kind, reader->fileName, what.c_str(), maxLength);
      return false;
    case TokenResult::ZeroByte:
      (void)std::fprintf(stderr, "\n\n In the %s %s, %s holds a zero byte \n\n", reader->kind,
                         reader->fileName, what.c_str());
      return false;
  }
  return false;
}

bool readKeyAndSeparator(ParamFileReader* reader, int recordNumber, char* key, char* separator) {
  const std::string record = "record " + std::to_string(recordNumber);
  return readNamedToken(reader, "the key of " + record, key, kKeyLength) &&
         readNamedToken(reader, "the separator of " + record, separator, kSeparatorLength);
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

bool openParamFile(ParamFileReader* reader, const char* fileName, const char* kind) {
  reader->fileName = fileName;
  reader->kind = kind;
  reader->file = std::fopen(fileName, "r");
  if (reader->file == nullptr) {
    (void)std::fprintf(stderr, "\n\n Can not open the %s %s \n\n", kind, fileName);
    return false;
  }
  return true;
}

void closeParamFile(ParamFileReader* reader) {
  if (reader->file != nullptr) (void)std::fclose(reader->file);
  reader->file = nullptr;
}

bool readTitle(ParamFileReader* reader, const char* which, char* title) {
  return readNamedToken(reader, std::string("the ") + which, title, kTitleLength);
}

bool readWordRecord(ParamFileReader* reader, int recordNumber, char* key, char* separator,
                    char* value, std::size_t valueLength) {
  return readKeyAndSeparator(reader, recordNumber, key, separator) &&
         readNamedToken(reader, "the value of record " + std::to_string(recordNumber), value,
                        valueLength);
}

bool readIntRecord(ParamFileReader* reader, int recordNumber, char* key, char* separator,
                   int* value) {
  // Room for any signed 32-bit value, with leading zeros to spare.
  char text[64];
  if (!readKeyAndSeparator(reader, recordNumber, key, separator)) return false;
  const std::string what = "the value of record " + std::to_string(recordNumber);
  switch (readToken(reader->file, text, sizeof text - 1)) {
    case TokenResult::Ok:
      if (parseInt(text, value)) return true;
      break;
    case TokenResult::End:
      (void)std::fprintf(stderr, "\n\n The %s %s ends before %s \n\n", reader->kind,
                         reader->fileName, what.c_str());
      return false;
    case TokenResult::TooLong:
    case TokenResult::ZeroByte:
      break;
  }
  (void)std::fprintf(stderr, "\n\n In the %s %s, %s is not a signed 32-bit integer \n\n",
                     reader->kind, reader->fileName, what.c_str());
  return false;
}

bool composeFrameName(const ParamFileReader* reader, const char* imgPath, const char* imgBaseName,
                      int indx, const char* imgFormat, int zeroPaddingFormatSize,
                      int maxZeroPaddingImgIndx, char* imgName) {
  if (constructImageName(imgPath, imgBaseName, indx, imgFormat, zeroPaddingFormatSize,
                         maxZeroPaddingImgIndx, imgName, kImageNameLength + 1) == BALMOT_OK) {
    return true;
  }
  (void)std::fprintf(
      stderr,
      "\n\n The %s %s gives no frame file name for frame number %d: the frame index and "
      "the zero padding size must be 0 or above, the largest zero-padded index 1 or "
      "above, and the name at most %zu characters long \n\n",
      reader->kind, reader->fileName, indx, kImageNameLength);
  return false;
}
