#ifndef BALMOT_PARAM_FILE_READER_H
#define BALMOT_PARAM_FILE_READER_H

#include <cstddef>
#include <cstdio>
#include <string>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// Reads a program's parameter file: white-space separated tokens in a fixed
// order, a title token and then records of three tokens (key, separator,
// value). Every read is bounded by the buffer it fills. On any problem the
// reader writes one message in the programs' console style to standard error,
// naming the file and the record, and returns false; the caller then stops.

// Longest tokens held, the terminating zero not counted.
constexpr std::size_t kTitleLength = 96;
constexpr std::size_t kKeyLength = 88;
constexpr std::size_t kSeparatorLength = 1;
constexpr std::size_t kImagePathLength = 96;
constexpr std::size_t kBaseNameLength = 96;
constexpr std::size_t kImageFormatLength = 4;
constexpr std::size_t kImageNameLength = 496;

// What each record of a file holds, for messages: names[n - 1] is record n's
// ("the frame width"), so that a message says "record 2, the frame width".
struct RecordMeanings {
  const char* const* names = nullptr;
  int count = 0;
};

// The meanings of a table of names, one per record from record 1 on.
template <std::size_t N>
constexpr RecordMeanings recordMeanings(const char* const (&names)[N]) {
  return RecordMeanings{names, static_cast<int>(N)};
}

// The meanings of the records a frame name is composed from, the same in
// both programs' tables; composeFrameName's messages find the records by them.
constexpr const char* kZeroPaddingMeaning = "the zero padding size";
constexpr const char* kLargestPaddedMeaning = "the largest zero-padded index";

struct ParamFileReader {
  std::FILE* file = nullptr;
  const char* fileName = nullptr;
  const char* kind = nullptr;  // "parameter file", "settings file": for messages
  RecordMeanings meanings;
  // The tokens read and ignored: one buffer for the titles, one shared by all
  // keys, one by all separators.
  char title[kTitleLength + 1];
  char key[kKeyLength + 1];
  char separator[kSeparatorLength + 1];
};

// Opens fileName for reading as text; meanings name its records in messages.
bool openParamFile(ParamFileReader* reader, const char* fileName, const char* kind,
                   RecordMeanings meanings);
void closeParamFile(ParamFileReader* reader);

// Record recordNumber by its number and meaning, for a message: "record 2,
// the frame width" ("record 2" where the table has none).
std::string recordName(const ParamFileReader* reader, int recordNumber);

// Reads one title token into reader->title; which names it in messages
// ("title", "second title").
bool readTitle(ParamFileReader* reader, const char* which);

// Reads record recordNumber (1-based, for messages) with a word value of at
// most valueLength characters into value (valueLength + 1 characters); its
// key and separator go to the reader's buffers.
bool readWordRecord(ParamFileReader* reader, int recordNumber, char* value,
                    std::size_t valueLength);

// As readWordRecord, for a value that must be a decimal signed 32-bit integer
// (an optional sign and digits, nothing else).
bool readIntRecord(ParamFileReader* reader, int recordNumber, int* value);

// Composes the file name of frame indx into imgName (kImageNameLength + 1
// characters) from the parameter values. When no name can be composed, says so
// on standard error, naming the reader's file and the frame, and returns false.
bool composeFrameName(const ParamFileReader* reader, const char* imgPath, const char* imgBaseName,
                      int indx, const char* imgFormat, int zeroPaddingFormatSize,
                      int maxZeroPaddingImgIndx, char* imgName);

}  // namespace balmot_programs

#endif
