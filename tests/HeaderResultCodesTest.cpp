// The public headers are the manual: each call's comment lists, as @retval
// lines, the result codes the call gives. This test holds a table of the codes
// each call can give, read off its implementation (BALMOT/**/*.cpp, the
// helpers in BALMOT/detail/, cvlegacy/*.cpp), and compares it with what the
// headers list, both ways: a code the implementation can give that the header
// leaves out fails, and so does a listed code the implementation cannot give.
// A call added to a header without a row here fails too.
//
// Beside the comparison, the codes that no other test makes and that are
// cheap to make: null file arguments, running out of memory (in a child whose
// address space is limited), and cvlegacy's status values.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelByteImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "cvlegacy/cvlegacy.h"
#include "support/HeaderComments.h"
#include "support/ImageRecordMembers.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::DeclaredFunction;
using balmot_test::declaredFunctions;
using Codes = std::set<std::string>;

const std::string kOk = "BALMOT_OK";
const std::string kArgument = "BALMOT_ERR_ARGUMENT";
const std::string kRecordState = "BALMOT_ERR_RECORD_STATE";
const std::string kNoMemory = "BALMOT_ERR_NO_MEMORY";
const std::string kFile = "BALMOT_ERR_FILE";
const std::string kSizeMismatch = "BALMOT_ERR_SIZE_MISMATCH";
const std::string kOutOfRange = "BALMOT_ERR_OUT_OF_RANGE";
const std::string kOpenCvCreate = "BALMOT_ERR_OPENCV_CREATE";

// header file name -> call signature -> the codes the implementation can give.
using CodeTable = std::map<std::string, std::map<std::string, Codes>>;

CodeTable implementationCodes() {
  CodeTable table;
  // The three records share their operations (detail/BALMOTImageRecordOps.h).
  const std::pair<std::string, std::string> records[] = {
      {"Byte", "std::uint8_t"}, {"Int", "std::int32_t"}, {"Float", "float"}};
  for (const auto& [kind, element] : records) {
    const std::string record = "BALMOTMultiChannel" + kind + "Image";
    auto& calls = table[record + ".h"];
    // allocateImage: a null record or refused size, malloc failing. The
    // integer form's own test of an allocated record gives the same code.
    calls["allocateMultiChannel" + kind + "Image(" + record +
          "*, std::int32_t, std::int32_t, std::int32_t)"] = {kArgument, kNoMemory, kOk};
    calls["copyMultiChannel" + kind + "Image(const " + record + "*, " + record + "*, bool)"] = {
        kArgument, kSizeMismatch, kNoMemory, kOk};
    calls["destroyMultiChannel" + kind + "Image(" + record + "*)"] = {kArgument, kRecordState, kOk};
    // pixelBase: pointers, state, channel count, place.
    const Codes pixel = {kArgument, kRecordState, kSizeMismatch, kOutOfRange, kOk};
    calls["getPixel(const " + record + "*, std::int32_t, std::int32_t, " + element +
          "*, std::int32_t)"] = pixel;
    calls["setPixel(" + record + "*, std::int32_t, std::int32_t, const " + element +
          "*, std::int32_t)"] = pixel;
  }
  // writeFile: fopen failing, the writer's buffer not obtained, a write or
  // the close failing; readFile: fopen, the scanner's buffer, the header, the
  // elements' buffer, the numbers.
  for (const char* kind : {"Int", "Float"}) {
    const std::string record = std::string("BALMOTMultiChannel") + kind + "Image";
    table[record + ".h"]["writeImage(const " + record + "*, const char*)"] = {
        kArgument, kRecordState, kNoMemory, kFile, kOk};
  }
  table["BALMOTMultiChannelIntImage.h"]["readImage(BALMOTMultiChannelIntImage*, const char*)"] = {
      kArgument, kRecordState, kFile, kNoMemory, kOk};
  // Into an allocated record the header is compared with the record's.
  table["BALMOTMultiChannelFloatImage.h"]["readImage(BALMOTMultiChannelFloatImage*, const char*)"] =
      {kArgument, kFile, kSizeMismatch, kNoMemory, kOk};
  table["BALMOTMultiChannelFloatImage.h"]
       ["convertIplImageToMultiChannelFloatImage(const IplImage*, "
        "BALMOTMultiChannelFloatImage*)"] = {kArgument, kSizeMismatch, kOk};
  table["BALMOTMultiChannelFloatImage.h"]
       ["assignValueToMultiChannelFloatImage(BALMOTMultiChannelFloatImage*, float)"] = {kArgument,
                                                                                        kOk};

  // detail/BALMOTPyramidLevels.h: the request's tests, the level array, the
  // levels (cvCreateImage's failure for OpenCV images; any failure of the
  // float allocate counts as memory).
  auto& ipl = table["BALMOTIplImagePyramid.h"];
  ipl["allocateIplImagePyramid(BALMOTIplImagePyramid*, std::int32_t, std::int32_t, std::int32_t, "
      "float, float, std::int32_t)"] = {kArgument, kOutOfRange, kNoMemory, kOpenCvCreate, kOk};
  ipl["setIplImagePyramidData(BALMOTIplImagePyramid*, const IplImage*)"] = {
      kArgument, kSizeMismatch, kNoMemory, kOk};
  ipl["destroyIplImagePyramid(BALMOTIplImagePyramid*)"] = {kArgument, kOk};
  auto& floats = table["BALMOTMultiChannelFloatImagePyramid.h"];
  floats
      ["allocateMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid*, std::int32_t, "
       "std::int32_t, std::int32_t, float, float, std::int32_t)"] = {kArgument, kOutOfRange,
                                                                     kNoMemory, kOk};
  floats["destroyMultiChannelFloatImagePyramid(BALMOTMultiChannelFloatImagePyramid*)"] = {kArgument,
                                                                                          kOk};

  // BALMOTMisc.cpp: both forms refuse with one code (a name that does not
  // fit included).
  auto& misc = table["BALMOTMisc.h"];
  misc["constructImageName(const char*, const char*, int, const char*, int, int, char*)"] = {
      kArgument, kOk};
  misc
      ["constructImageName(const char*, const char*, int, const char*, int, int, char*, "
       "std::size_t)"] = {kArgument, kOk};
  table["BALMOTIPFeature.h"]["computeNegativeImage(const IplImage*, IplImage*)"] = {
      kArgument, kSizeMismatch, kOk};

  // cvlegacy's status values: 1 or 0, never another.
  auto& legacy = table["cvlegacy.h"];
  for (const char* call :
       {"saveImage(const char*, const CvArr*, const int*)", "savesImageFormat(const char*)",
        "setCaptureProperty(Capture*, int, double)",
        "cvSaveImage(const char*, const CvArr*, const int*)",
        "cvSetCaptureProperty(CvCapture*, int, double)"}) {
    legacy[call] = {"0", "1"};
  }
  return table;
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string join(const Codes& codes) {
  std::string out;
  for (const std::string& c : codes) out += (out.empty() ? "" : " ") + c;
  return "{" + out + "}";
}

// The functions whose codes the table must know: those returning a result code
// or a status, and any other whose comment lists return values.
bool givesCodes(const DeclaredFunction& f) {
  return f.returnType == "BALMOTResultCode" || f.returnType == "int" || !f.retvals.empty();
}

// What differs between a header's functions and its rows of the table, one
// line each; empty when they agree.
std::vector<std::string> differences(const std::vector<DeclaredFunction>& declared,
                                     const std::map<std::string, Codes>& rows) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const DeclaredFunction& f : declared) {
    if (!givesCodes(f)) continue;
    seen.insert(f.signature);
    const auto row = rows.find(f.signature);
    if (row == rows.end()) {
      out.push_back("line " + std::to_string(f.line) + ": " + f.signature + " lists " +
                    join(f.retvals) + " and has no row in the table");
      continue;
    }
    if (f.retvals != row->second) {
      out.push_back("line " + std::to_string(f.line) + ": " + f.signature + " lists " +
                    join(f.retvals) + ", its implementation gives " + join(row->second));
    }
  }
  for (const auto& [signature, codes] : rows) {
    if (seen.count(signature) == 0) {
      out.push_back(signature + " (giving " + join(codes) + ") is not declared with a result");
    }
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The public headers as the build lists them, each found in the source tree
// or among the headers the build makes.
std::vector<std::string> publicHeaders() {
  std::vector<std::string> headers;
  std::stringstream list(BALMOT_PUBLIC_HEADERS);
  for (std::string header; std::getline(list, header, '|');) {
    std::string path = std::string(BALMOT_SOURCE_DIR) + "/" + header;
    if (!balmot_test::fileExists(path))
      path = std::string(BALMOT_GENERATED_INCLUDE_DIR) + "/" + header;
    headers.push_back(path);
  }
  return headers;
}

// How many times the text holds "BALMOT_API BALMOTResultCode NAME(", white
// space of any kind (line ends too) between the words.
long resultCodeDeclarations(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  long count = 0;
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    if (w[i] != "BALMOT_API" || w[i + 1] != "BALMOTResultCode") continue;
    const std::string& next = w[i + 2];
    const std::size_t open = next.find('(');
    const bool named =
        open != 0 && (std::isalpha(static_cast<unsigned char>(next[0])) != 0 || next[0] == '_');
    // "NAME(" or "NAME" followed by "(...".
    if (named && (open != std::string::npos || (i + 3 < w.size() && w[i + 3][0] == '('))) ++count;
  }
  return count;
}

class HeaderResultCodes : public ::testing::TestWithParam<std::string> {};

TEST_P(HeaderResultCodes, ListsExactlyTheCodesItsCallsGive) {
  const std::string text = readFile(GetParam());
  ASSERT_FALSE(text.empty()) << GetParam();
  const std::vector<DeclaredFunction> declared = declaredFunctions(text);
  const CodeTable table = implementationCodes();
  const auto rows = table.find(fileName(GetParam()));
  const std::vector<std::string> found =
      differences(declared, rows == table.end() ? std::map<std::string, Codes>{} : rows->second);
  for (const std::string& line : found) ADD_FAILURE() << fileName(GetParam()) << ": " << line;

  // The reader misses no declaration of a result-code call: counted apart,
  // by the words that begin one.
  const long counted = resultCodeDeclarations(text);
  long parsed = 0;
  for (const DeclaredFunction& f : declared) parsed += f.returnType == "BALMOTResultCode" ? 1 : 0;
  EXPECT_EQ(parsed, counted) << fileName(GetParam());
}

std::string headerTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fileName(info.param);
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(PublicHeaders, HeaderResultCodes, ::testing::ValuesIn(publicHeaders()),
                         headerTestName);

// Every header the table names is among the public headers.
TEST(HeaderResultCodesTable, NamesOnlyPublicHeaders) {
  std::set<std::string> names;
  for (const std::string& path : publicHeaders()) names.insert(fileName(path));
  for (const auto& [header, rows] : implementationCodes()) {
    EXPECT_EQ(names.count(header), 1u) << header << " (" << rows.size() << " rows)";
  }
}

// The comparison itself, on a header of its own making: it sees a code left
// out, a code too many and a call the table lacks, and only the comment right
// above a declaration counts.
TEST(HeaderResultCodesComparison, FindsEachKindOfDifference) {
  const std::string header = R"(
/// @retval BALMOT_OK  done
/// @retval BALMOT_ERR_ARGUMENT refused
BALMOT_API BALMOTResultCode twoCodes(const char* name, int count = 1);

/// @retval BALMOT_ERR_FILE not for the function below: a blank line lies between

BALMOT_API BALMOTResultCode
noComment(std::int32_t* values, std::size_t n);
/// @retval 1 yes
/// @retval 0 no
inline int status(CvCapture** capture) {
  if (capture == nullptr) { return 0; }
  return 1;
}
bool notACode(const CvRect* rect);
)";
  const std::vector<DeclaredFunction> declared = declaredFunctions(header);
  ASSERT_EQ(declared.size(), 4u);
  EXPECT_EQ(declared[0].signature, "twoCodes(const char*, int)");
  EXPECT_EQ(declared[0].retvals, (Codes{kOk, kArgument}));
  EXPECT_EQ(declared[1].signature, "noComment(std::int32_t*, std::size_t)");
  EXPECT_EQ(declared[1].returnType, "BALMOTResultCode");
  EXPECT_TRUE(declared[1].retvals.empty());
  EXPECT_EQ(declared[2].signature, "status(CvCapture**)");
  EXPECT_EQ(declared[2].returnType, "int");
  EXPECT_EQ(declared[2].retvals, (Codes{"0", "1"}));
  EXPECT_EQ(declared[3].signature, "notACode(const CvRect*)");

  EXPECT_TRUE(differences(declared, {{"twoCodes(const char*, int)", {kOk, kArgument}},
                                     {"noComment(std::int32_t*, std::size_t)", {}},
                                     {"status(CvCapture**)", {"0", "1"}}})
                  .empty());
  // twoCodes can also give BALMOT_ERR_FILE, status only 0, noComment has no
  // row, and a row names a call the header does not declare.
  const std::vector<std::string> found =
      differences(declared, {{"twoCodes(const char*, int)", {kOk, kArgument, kFile}},
                             {"status(CvCapture**)", {"0"}},
                             {"gone(int)", {kOk}}});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_NE(found[0].find("twoCodes(const char*, int) lists {BALMOT_ERR_ARGUMENT BALMOT_OK}, its "
                          "implementation gives {BALMOT_ERR_ARGUMENT BALMOT_ERR_FILE BALMOT_OK}"),
            std::string::npos)
      << found[0];
  EXPECT_NE(found[1].find("noComment(std::int32_t*, std::size_t) lists {} and has no row"),
            std::string::npos)
      << found[1];
  EXPECT_NE(found[2].find("status(CvCapture**) lists {0 1}, its implementation gives {0}"),
            std::string::npos)
      << found[2];
  EXPECT_NE(found[3].find("gone(int)"), std::string::npos) << found[3];
}

// ---------------------------------------------------------------------------
// Codes no other test makes
// ---------------------------------------------------------------------------

// writeImage and readImage of one record type, each with a null record and
// with a null file name, on a file that must stay as it is.
template <class Image>
void expectNullFileArgumentsRefused(const char* type) {
  using M = balmot_test::Member<Image>;
  balmot_test::TempDir dir;
  const std::string path = dir.file("image.txt");
  Image written{};
  M::init(&written);
  ASSERT_EQ(M::allocate(&written, 2, 1, 1), BALMOT_OK);
  written.m_Img[0] = 1;
  written.m_Img[1] = 2;
  ASSERT_EQ(writeImage(&written, path.c_str()), BALMOT_OK);
  const std::string before = balmot_test::readTextFile(path);
  Image fresh{};
  M::init(&fresh);
  const std::pair<const char*, BALMOTResultCode> calls[] = {
      {"writeImage, null record", writeImage(static_cast<const Image*>(nullptr), path.c_str())},
      {"writeImage, null name", writeImage(&written, nullptr)},
      {"readImage, null record", readImage(static_cast<Image*>(nullptr), path.c_str())},
      {"readImage, null name", readImage(&fresh, nullptr)},
  };
  for (const auto& [call, code] : calls) {
    EXPECT_EQ(static_cast<int>(code), static_cast<int>(BALMOT_ERR_ARGUMENT)) << type << " " << call;
  }
  // Nothing was read or written.
  EXPECT_EQ(balmot_test::readTextFile(path), before) << type;
  EXPECT_EQ(fresh.m_ImgSize, -1) << type;
  EXPECT_EQ(M::destroy(&written), BALMOT_OK);
}

TEST(TextFileCalls, RefuseANullRecordOrFileNameWithArgument) {
  expectNullFileArgumentsRefused<BALMOTMultiChannelIntImage>("int image");
  expectNullFileArgumentsRefused<BALMOTMultiChannelFloatImage>("float image");
}

// Running out of memory, made real: the call runs in a child whose address
// space may grow by kRoom only, and asks for far more. The child's exit
// status is the call's code, or kChanged when a refused call changed its
// record.
constexpr long long kRoom = 64LL << 20;
constexpr int kChanged = 100;

// The sanitizers reserve and map memory of their own, and an emulator maps
// the program's address space into its own: neither can be held to a limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(BALMOT_TESTS_UNDER_EMULATOR)
constexpr bool kCanLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

long long addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// Runs call in a child with its address space limited to what it uses now
// plus kRoom; the child's exit status, or -1 when it did not exit.
int codeUnderMemoryLimit(const std::function<int()>& call) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t limit = static_cast<rlim_t>(addressSpaceInUse() + kRoom);
    const rlimit space{limit, limit};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(99);
    _exit(call());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A record of the given kind, empty, and refused calls leave it so.
template <class Image>
int allocateBeyondTheLimit() {
  using M = balmot_test::Member<Image>;
  Image img{};
  M::init(&img);
  const int code = M::allocate(&img, 16384, 16384, 2);  // 512 Mi elements
  return img.m_ImgSize == -1 && img.m_Img == nullptr ? code : kChanged;
}

// The source is allocated before the limit applies (its pages are never
// touched); the new destination's buffer cannot be had.
template <class Image>
std::function<int()> copyBeyondTheLimit(const Image* source) {
  return [source] {
    Image dest{};
    balmot_test::Member<Image>::init(&dest);
    const int code = balmot_test::Member<Image>::copy(source, &dest, false);
    return dest.m_ImgSize == -1 && dest.m_Img == nullptr ? code : kChanged;
  };
}

// Reading a file into a new record whose buffer cannot be had.
template <class Image>
std::function<int()> readBeyondTheLimit(const std::string& path) {
  return [path] {
    Image img{};
    balmot_test::Member<Image>::init(&img);
    const int code = readImage(&img, path.c_str());
    return img.m_ImgSize == -1 && img.m_Img == nullptr ? code : kChanged;
  };
}

// A regular file whose header announces 256 Mi elements and whose size
// (a hole, nothing written) leaves room for them: the reader obtains the
// buffer before it reads an element.
std::string sparseImageFile(const balmot_test::TempDir& dir) {
  const std::string path = dir.file("large.txt");
  balmot_test::writeTextFile(path, "16384\n16384\n1\n");
  EXPECT_EQ(truncate(path.c_str(), 2LL * 16384 * 16384 + 64), 0);
  return path;
}

struct MemoryCase {
  const char* call;
  std::function<int()> run;
};

TEST(CallsUnderAMemoryLimit, GiveNoMemoryAndLeaveTheirRecordsAsTheyWere) {
  if (!kCanLimitAddressSpace) GTEST_SKIP() << "this build cannot hold a child to a memory limit";
  balmot_test::TempDir dir;
  const std::string largeFile = sparseImageFile(dir);
  BALMOTMultiChannelByteImage bytes{};
  initMultiChannelByteImage(&bytes);
  ASSERT_EQ(allocateMultiChannelByteImage(&bytes, 16384, 16384, 2), BALMOT_OK);
  BALMOTMultiChannelIntImage ints{};
  initMultiChannelIntImage(&ints);
  ASSERT_EQ(allocateMultiChannelIntImage(&ints, 16384, 16384, 1), BALMOT_OK);
  BALMOTMultiChannelFloatImage floats{};
  initMultiChannelFloatImage(&floats);
  ASSERT_EQ(allocateMultiChannelFloatImage(&floats, 16384, 16384, 1), BALMOT_OK);

  const MemoryCase cases[] = {
      {"byte image allocate", allocateBeyondTheLimit<BALMOTMultiChannelByteImage>},
      {"int image allocate", allocateBeyondTheLimit<BALMOTMultiChannelIntImage>},
      {"float image allocate", allocateBeyondTheLimit<BALMOTMultiChannelFloatImage>},
      {"byte image copy into a new record", copyBeyondTheLimit(&bytes)},
      {"int image copy into a new record", copyBeyondTheLimit(&ints)},
      {"float image copy into a new record", copyBeyondTheLimit(&floats)},
      {"int readImage", readBeyondTheLimit<BALMOTMultiChannelIntImage>(largeFile)},
      {"float readImage", readBeyondTheLimit<BALMOTMultiChannelFloatImage>(largeFile)},
      // A scale factor of 1 lets any number of levels through the size
      // test; an array of 2^28 level pointers is 2 GiB.
      {"allocateIplImagePyramid, the level array",
       [] {
         BALMOTIplImagePyramid pyramid{};
         initIplImagePyramid(&pyramid);
         const int code = allocateIplImagePyramid(&pyramid, 8, 8, 3, 1.0f, 1.0f, 1 << 28);
         return !pyramid.m_IplImagePyramidMemoryAllocated && pyramid.m_IplImagePyramid == nullptr
                    ? code
                    : kChanged;
       }},
  };
  for (const MemoryCase& c : cases) {
    EXPECT_EQ(codeUnderMemoryLimit(c.run), static_cast<int>(BALMOT_ERR_NO_MEMORY)) << c.call;
  }
  // Without the limit the same copy is done: the limit made the difference.
  BALMOTMultiChannelByteImage copy{};
  initMultiChannelByteImage(&copy);
  EXPECT_EQ(copyMultiChannelByteImage(&bytes, &copy, false), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelByteImage(&copy), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelByteImage(&bytes), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelIntImage(&ints), BALMOT_OK);
  EXPECT_EQ(destroyMultiChannelFloatImage(&floats), BALMOT_OK);
}

// cvlegacy's status values that no other test reads: savesImageFormat, and
// setCaptureProperty on a stand-in camera (this test links one; see
// support/StandInCamera.cpp), whose image sequence takes a frame position.
TEST(CvLegacyStatus, SavesImageFormatAndSetCapturePropertyGiveOneOrZero) {
  EXPECT_EQ(cvlegacy::savesImageFormat("frames/a.PNG"), 1);
  EXPECT_EQ(cvlegacy::savesImageFormat("frames/a.jp2"), 0);
  EXPECT_EQ(cvlegacy::savesImageFormat("frames.png/a"), 0);
  EXPECT_EQ(cvlegacy::savesImageFormat(nullptr), 0);
  EXPECT_EQ(cvlegacy::setCaptureProperty(nullptr, 3, 640), 0);
  EXPECT_EQ(cvSetCaptureProperty(nullptr, 3, 640), 0);

  balmot_test::TempDir dir;
  const std::string folder = dir.file("stand-in-camera-0");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const cv::Mat frame(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  for (const char* name : {"/0000.png", "/0001.png"}) {
    ASSERT_TRUE(cv::imwrite(folder + name, frame));
  }
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  CvCapture* capture = cvCreateCameraCapture(0);
  EXPECT_NE(capture, nullptr);
  EXPECT_EQ(cvSetCaptureProperty(capture, 1, 1.0), 1);  // the frame position
  cvReleaseCapture(&capture);
  EXPECT_EQ(chdir(here), 0);
}

}  // namespace
