// Every result code that a public header lists for an operation, reached by
// one case of this table: a code the headers promise and no test produces
// would go unnoticed if it changed.
//
// Not reached here, since nothing short of the system running out of memory
// makes them: BALMOT_ERR_NO_MEMORY of the records' allocate, copy and
// readImage, and of allocateIplImagePyramid's level array.
// setIplImagePyramidData's is reached in BALMOTPyramidRefillFailureTest.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "BALMOT/BALMOTImageProcessing/BALMOTIPFeature.h"
#include "BALMOT/BALMOTMisc/BALMOTMisc.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTIplImagePyramid.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImagePyramid.h"
#include "support/ImageRecordMembers.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::Member;

// One row of the table. call builds what it needs, runs the operation once and returns its code;
// it is stored here and run only in the test body. operation and when serve the messages.
struct CodeCase {
  std::string operation;
  BALMOTResultCode code;
  std::string when;
  std::function<BALMOTResultCode()> call;
};
// GoogleTest calls this to print the parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.operation << " gives " << static_cast<int>(c.code) << ": " << c.when;
}

// An image record released at the end of the scope: not allocated, or
// allocated with the given size.
template <class Image>
struct Record {
  Image img{};
  // Init has to run before anything else, because the destructor decides by m_ImgSize and a record
  // without a buffer holds -1 there.
  Record() { Member<Image>::init(&img); }
  // Delegating runs init first, so allocate sees a properly unallocated record.
  Record(int x, int y, int c) : Record() {
    EXPECT_EQ(Member<Image>::allocate(&img, x, y, c), BALMOT_OK);
  }
  ~Record() {
    // Covers every way a case can end: a refused allocate or a case that destroyed the record
    // itself leaves -1 and is skipped, while a buffer obtained inside copy or readImage is
    // released. A case's return value is computed before this runs, so the release cannot change
    // the code under test.
    if (img.m_ImgSize > 0) Member<Image>::destroy(&img);
  }
  // A copy would hold the same buffer pointer, and both destructors would release it.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
};

// An OpenCV image released at the end of the scope, all bytes 0.
struct Frame {
  IplImage* img;
  Frame(int width, int height, int channels)
      : img(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels)) {
    // cvCreateImage leaves the pixels unset, so they are cleared to give the operations defined
    // input.
    cvSetZero(img);
  }
  ~Frame() { cvReleaseImage(&img); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
};

// Collects the rows in the order they are added; the order fixes the index each test gets in its
// name.
class Cases {
 public:
  void add(std::string operation, BALMOTResultCode code, std::string when,
           std::function<BALMOTResultCode()> call) {
    cases_.push_back({std::move(operation), code, std::move(when), std::move(call)});
  }
  // Moves the rows out, so it is meant to be the last call on the collector.
  std::vector<CodeCase> take() { return std::move(cases_); }

 private:
  std::vector<CodeCase> cases_;
};

// allocate, copy, destroy, getPixel and setPixel, alike for the three records.
template <class Image>
void addRecordCases(Cases& cases, const std::string& type) {
  using M = Member<Image>;
  using E = typename M::Element;
  // The lambdas capture nothing: Image, M and E are types, and the type string goes only into the
  // label. They can therefore outlive this function.
  cases.add(type + " allocate", BALMOT_ERR_ARGUMENT, "a width of 0", [] {
    Record<Image> r;
    return M::allocate(&r.img, 0, 2, 1);
  });
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so the count has to be checked in a wider
  // type or by division.
  cases.add(type + " allocate", BALMOT_ERR_ARGUMENT, "more elements than an int32 counts", [] {
    Record<Image> r;
    return M::allocate(&r.img, 65536, 65536, 1);
  });
  cases.add(type + " allocate", BALMOT_OK, "2 x 2 x 3", [] {
    Record<Image> r;
    return M::allocate(&r.img, 2, 2, 3);
  });

  // An unallocated destination is right for a copy into a new image, so the source is the only
  // thing wrong here.
  cases.add(type + " copy", BALMOT_ERR_ARGUMENT, "the source is not allocated", [] {
    Record<Image> src, dst;
    return M::copy(&src.img, &dst.img, false);
  });
  cases.add(type + " copy", BALMOT_ERR_ARGUMENT, "an existing destination is not allocated", [] {
    Record<Image> src(2, 2, 3), dst;
    return M::copy(&src.img, &dst.img, true);
  });
  cases.add(type + " copy", BALMOT_ERR_ARGUMENT, "a new destination is allocated", [] {
    Record<Image> src(2, 2, 3), dst(2, 2, 3);
    return M::copy(&src.img, &dst.img, false);
  });
  // The destination is larger, 18 elements against 12, and is still refused: the widths must be
  // equal, not merely sufficient.
  cases.add(type + " copy", BALMOT_ERR_SIZE_MISMATCH, "the widths differ", [] {
    Record<Image> src(2, 2, 3), dst(3, 2, 3);
    return M::copy(&src.img, &dst.img, true);
  });
  // 2 x 6 x 1 and 2 x 2 x 3 both hold 12 elements, so comparing totals would accept this pair.
  cases.add(type + " copy", BALMOT_ERR_SIZE_MISMATCH, "the channel counts differ", [] {
    Record<Image> src(2, 2, 3), dst(2, 6, 1);
    return M::copy(&src.img, &dst.img, true);
  });
  cases.add(type + " copy", BALMOT_ERR_SIZE_MISMATCH, "the destination is shorter", [] {
    Record<Image> src(2, 3, 3), dst(2, 2, 3);
    return M::copy(&src.img, &dst.img, true);
  });
  cases.add(type + " copy", BALMOT_OK, "into a taller destination", [] {
    Record<Image> src(2, 2, 3), dst(2, 4, 3);
    return M::copy(&src.img, &dst.img, true);
  });
  // copy allocates dst, and the destructor of Record releases that buffer.
  cases.add(type + " copy", BALMOT_OK, "into a new destination", [] {
    Record<Image> src(2, 2, 3), dst;
    return M::copy(&src.img, &dst.img, false);
  });

  cases.add(type + " destroy", BALMOT_ERR_ARGUMENT, "a null record",
            [] { return M::destroy(nullptr); });
  cases.add(type + " destroy", BALMOT_ERR_RECORD_STATE, "the record is not allocated", [] {
    Record<Image> r;
    return M::destroy(&r.img);
  });
  // Destroy sets m_ImgSize back to -1, so the destructor that follows does not release the buffer
  // again.
  cases.add(type + " destroy", BALMOT_OK, "an allocated record", [] {
    Record<Image> r(2, 2, 3);
    return M::destroy(&r.img);
  });

  // Each pixel case for both directions.
  using PixelCall = BALMOTResultCode (*)(Image*, int, int, E*, int);
  // getPixel and setPixel are overloaded for the record types. Wrapping each in a lambda without
  // captures turns both into the same function pointer type, so one loop can serve the two
  // directions.
  const std::pair<const char*, PixelCall> directions[] = {
      {" getPixel", [](Image* i, int x, int y, E* v, int c) { return getPixel(i, x, y, v, c); }},
      {" setPixel", [](Image* i, int x, int y, E* v, int c) { return setPixel(i, x, y, v, c); }}};
  for (const auto& [name, pixel] : directions) {
    // The init-capture copies the pointer into the closure. It is needed because C++17 does not
    // let a lambda capture a structured binding by name, and the closure runs long after the array
    // is gone.
    cases.add(type + name, BALMOT_ERR_ARGUMENT, "no pixel values", [pixel = pixel] {
      Record<Image> r(2, 2, 3);
      return pixel(&r.img, 0, 0, nullptr, 3);
    });
    cases.add(type + name, BALMOT_ERR_RECORD_STATE, "the record is not allocated", [pixel = pixel] {
      Record<Image> r;
      E values[3] = {};
      return pixel(&r.img, 0, 0, values, 3);
    });
    // The point (0, 0) is valid, so only the channel count can be refused. The array still has
    // room for three values.
    cases.add(type + name, BALMOT_ERR_SIZE_MISMATCH, "one channel of three", [pixel = pixel] {
      Record<Image> r(2, 2, 3);
      E values[3] = {};
      return pixel(&r.img, 0, 0, values, 1);
    });
    // Valid x values are 0 and 1, so 2 is the first one outside; y and the channel count are
    // correct.
    cases.add(type + name, BALMOT_ERR_OUT_OF_RANGE, "x one past the width", [pixel = pixel] {
      Record<Image> r(2, 2, 3);
      E values[3] = {};
      return pixel(&r.img, 2, 0, values, 3);
    });
    cases.add(type + name, BALMOT_ERR_OUT_OF_RANGE, "y below 0", [pixel = pixel] {
      Record<Image> r(2, 2, 3);
      E values[3] = {};
      return pixel(&r.img, 0, -1, values, 3);
    });
    // Pixel (1, 1) starts at 1 * 6 + 1 * 3 = 9 and ends at element 11, the last of 12, so an upper
    // bound that is one too strict would show here.
    cases.add(type + name, BALMOT_OK, "the last pixel", [pixel = pixel] {
      Record<Image> r(2, 2, 3);
      E values[3] = {};
      return pixel(&r.img, 1, 1, values, 3);
    });
  }
}

// writeImage and readImage, for the integer and float records.
template <class Image>
void addFileCases(Cases& cases, const std::string& type) {
  // A 2 x 2 x 3 image file in a folder of its own.
  struct File {
    // Members are initialised in the order they are declared, and path is built from dir, so dir
    // has to come first.
    balmot_test::TempDir dir;
    std::string path = dir.file("image.txt");
    File() {
      Record<Image> r(2, 2, 3);
      // A non-fatal check: if the file cannot be written, the failure is reported here as well as
      // by the read that follows.
      EXPECT_EQ(writeImage(&r.img, path.c_str()), BALMOT_OK);
    }
  };
  cases.add(type + " writeImage", BALMOT_ERR_RECORD_STATE, "the record is not allocated", [] {
    balmot_test::TempDir dir;
    Record<Image> r;
    return writeImage(&r.img, dir.file("image.txt").c_str());
  });
  // The subfolder is never made, so the file cannot be opened although the record is valid.
  cases.add(type + " writeImage", BALMOT_ERR_FILE, "a folder that does not exist", [] {
    balmot_test::TempDir dir;
    Record<Image> r(2, 2, 3);
    return writeImage(&r.img, dir.file("missing/image.txt").c_str());
  });
  cases.add(type + " writeImage", BALMOT_OK, "a new file", [] {
    balmot_test::TempDir dir;
    Record<Image> r(2, 2, 3);
    return writeImage(&r.img, dir.file("image.txt").c_str());
  });
  cases.add(type + " readImage", BALMOT_ERR_FILE, "a file that does not exist", [] {
    balmot_test::TempDir dir;
    Record<Image> r;
    return readImage(&r.img, dir.file("missing.txt").c_str());
  });
  // The record has no size yet, so the dimensions have to come from the file and readImage has to
  // allocate the buffer.
  cases.add(type + " readImage", BALMOT_OK, "into a record that is not allocated", [] {
    const File file;
    Record<Image> r;
    return readImage(&r.img, file.path.c_str());
  });
  // The two records differ in what they accept: the int record refuses to read into any allocated
  // record, even one of the file's size, while the float record reads into one that matches and
  // refuses another width. The branch is settled at compile time for each type.
  if constexpr (std::is_same_v<Image, BALMOTMultiChannelIntImage>) {
    cases.add(type + " readImage", BALMOT_ERR_RECORD_STATE, "the record is allocated", [] {
      const File file;
      Record<Image> r(2, 2, 3);
      return readImage(&r.img, file.path.c_str());
    });
  } else {
    cases.add(type + " readImage", BALMOT_ERR_SIZE_MISMATCH, "an allocated record of another width",
              [] {
                const File file;
                // The file is 2 wide and the record 3; rows and channels agree, so the width alone
                // causes the refusal.
                Record<Image> r(3, 2, 3);
                return readImage(&r.img, file.path.c_str());
              });
    cases.add(type + " readImage", BALMOT_OK, "into an allocated record of its size", [] {
      const File file;
      Record<Image> r(2, 2, 3);
      return readImage(&r.img, file.path.c_str());
    });
  }
}

void addFloatFillCases(Cases& cases) {
  using FloatRecord = Record<BALMOTMultiChannelFloatImage>;
  const std::string convert = "convertIplImageToMultiChannelFloatImage";
  cases.add(convert, BALMOT_ERR_ARGUMENT, "a null OpenCV image", [] {
    // The record is allocated, so the null image is the only thing that can be refused.
    FloatRecord f(4, 2, 3);
    return convertIplImageToMultiChannelFloatImage(nullptr, &f.img);
  });
  cases.add(convert, BALMOT_ERR_SIZE_MISMATCH, "the widths differ", [] {
    // const applies to the wrapper alone. Its img pointer still refers to a mutable IplImage, so
    // it can be passed on as it is.
    const Frame frame(5, 2, 3);
    FloatRecord f(4, 2, 3);
    return convertIplImageToMultiChannelFloatImage(frame.img, &f.img);
  });
  cases.add(convert, BALMOT_OK, "the same size", [] {
    const Frame frame(4, 2, 3);
    FloatRecord f(4, 2, 3);
    return convertIplImageToMultiChannelFloatImage(frame.img, &f.img);
  });
  const std::string assign = "assignValueToMultiChannelFloatImage";
  cases.add(assign, BALMOT_ERR_ARGUMENT, "the record is not allocated", [] {
    // Here the missing buffer is reported as a bad argument, whereas destroy and pixel access
    // report it as a record state.
    FloatRecord f;
    return assignValueToMultiChannelFloatImage(&f.img, 1.0f);
  });
  cases.add(assign, BALMOT_OK, "an allocated record", [] {
    FloatRecord f(2, 2, 1);
    return assignValueToMultiChannelFloatImage(&f.img, 1.0f);
  });
}

// An OpenCV image pyramid released at the end of the scope.
struct IplPyramid {
  BALMOTIplImagePyramid p{};
  IplPyramid() { initIplImagePyramid(&p); }
  ~IplPyramid() {
    // The flag is false after a refused allocate and after a case that called destroy itself, so
    // levels are released exactly once.
    if (p.m_IplImagePyramidMemoryAllocated) destroyIplImagePyramid(&p);
  }
  // Copies would share one level array and release it twice.
  IplPyramid(const IplPyramid&) = delete;
  IplPyramid& operator=(const IplPyramid&) = delete;
  // Fixes three channels and a factor of 2 both ways; cases that need other values call
  // allocateIplImagePyramid directly.
  BALMOTResultCode allocate(int width, int height, int levels) {
    return allocateIplImagePyramid(&p, width, height, 3, 2, 2, levels);
  }
};

// Same ownership rule as IplPyramid: init on construction, release only while the allocated flag
// is set, no copies.
struct FloatPyramid {
  BALMOTMultiChannelFloatImagePyramid p{};
  FloatPyramid() { initMultiChannelFloatImagePyramid(&p); }
  ~FloatPyramid() {
    if (p.m_MultiChannelFloatImagePyramidMemoryAllocated) destroyMultiChannelFloatImagePyramid(&p);
  }
  FloatPyramid(const FloatPyramid&) = delete;
  FloatPyramid& operator=(const FloatPyramid&) = delete;
};

void addPyramidCases(Cases& cases) {
  const std::string allocate = "allocateIplImagePyramid";
  cases.add(allocate, BALMOT_ERR_ARGUMENT, "five channels", [] {
    IplPyramid p;
    return allocateIplImagePyramid(&p.p, 16, 16, 5, 2, 2, 2);
  });
  cases.add(allocate, BALMOT_ERR_ARGUMENT, "the record is allocated", [] {
    IplPyramid p;
    // The first allocate is preparation, checked separately so that a failure there is not
    // mistaken for the refusal being tested.
    EXPECT_EQ(p.allocate(16, 16, 2), BALMOT_OK);
    return p.allocate(16, 16, 2);
  });
  cases.add(allocate, BALMOT_ERR_OUT_OF_RANGE, "too short for four levels", [] {
    IplPyramid p;
    // Level 3 would be 7 / 8 = 0.875 rows high, below the minimum of 1, though 640 / 8 = 80 is
    // wide enough.
    return p.allocate(640, 7, 4);
  });
  cases.add(allocate, BALMOT_ERR_OPENCV_CREATE, "levels of 2e9 x 2e9 pixels", [] {
    IplPyramid p;
    // The dimensions fit an int and a factor of 1 never shrinks them, so it is the creation of a
    // level that fails, not the check of the arguments.
    return allocateIplImagePyramid(&p.p, 2000000000, 2000000000, 4, 1, 1, 2);
  });
  cases.add(allocate, BALMOT_OK, "64 x 48 in three levels", [] {
    IplPyramid p;
    return p.allocate(64, 48, 3);
  });

  const std::string refill = "setIplImagePyramidData";
  cases.add(refill, BALMOT_ERR_ARGUMENT, "the pyramid is not allocated", [] {
    IplPyramid p;
    // The frame itself is valid, which leaves the pyramid's state as the only cause.
    const Frame frame(64, 48, 3);
    return setIplImagePyramidData(&p.p, frame.img);
  });
  cases.add(refill, BALMOT_ERR_SIZE_MISMATCH, "a frame of another height", [] {
    IplPyramid p;
    EXPECT_EQ(p.allocate(64, 48, 3), BALMOT_OK);
    // One row fewer than level 0, with the same width and channel count.
    const Frame frame(64, 47, 3);
    return setIplImagePyramidData(&p.p, frame.img);
  });
  cases.add(refill, BALMOT_OK, "a frame of its size", [] {
    IplPyramid p;
    EXPECT_EQ(p.allocate(64, 48, 3), BALMOT_OK);
    const Frame frame(64, 48, 3);
    return setIplImagePyramidData(&p.p, frame.img);
  });

  cases.add("destroyIplImagePyramid", BALMOT_ERR_ARGUMENT, "the pyramid is not allocated", [] {
    IplPyramid p;
    return destroyIplImagePyramid(&p.p);
  });
  cases.add("destroyIplImagePyramid", BALMOT_OK, "an allocated pyramid", [] {
    IplPyramid p;
    EXPECT_EQ(p.allocate(16, 16, 2), BALMOT_OK);
    // The destructor sees the cleared flag afterwards and does nothing.
    return destroyIplImagePyramid(&p.p);
  });

  const std::string floatAllocate = "allocateMultiChannelFloatImagePyramid";
  cases.add(floatAllocate, BALMOT_ERR_ARGUMENT, "no channel", [] {
    FloatPyramid p;
    // The float pyramid has no upper limit of four channels as the OpenCV one does, so its invalid
    // channel count is tried at 0.
    return allocateMultiChannelFloatImagePyramid(&p.p, 16, 16, 0, 2, 2, 2);
  });
  cases.add(floatAllocate, BALMOT_ERR_OUT_OF_RANGE, "too short for four levels", [] {
    FloatPyramid p;
    return allocateMultiChannelFloatImagePyramid(&p.p, 640, 7, 1, 2, 2, 4);
  });
  cases.add(floatAllocate, BALMOT_ERR_NO_MEMORY, "a level too large for one buffer", [] {
    FloatPyramid p;
    // Level 0 would need 4e18 elements, far beyond the int count a record keeps. The pyramid
    // reports this as missing memory, so the code can be reached without exhausting the system.
    return allocateMultiChannelFloatImagePyramid(&p.p, 2000000000, 2000000000, 1, 1, 1, 2);
  });
  cases.add(floatAllocate, BALMOT_OK, "40 x 30 x 5 in two levels", [] {
    FloatPyramid p;
    return allocateMultiChannelFloatImagePyramid(&p.p, 40, 30, 5, 2, 2, 2);
  });
  cases.add("destroyMultiChannelFloatImagePyramid", BALMOT_ERR_ARGUMENT,
            "the pyramid is not allocated", [] {
              FloatPyramid p;
              return destroyMultiChannelFloatImagePyramid(&p.p);
            });
  // Two levels of 8 x 8 and 4 x 4 are built first, since destroy accepts only an allocated
  // pyramid.
  cases.add("destroyMultiChannelFloatImagePyramid", BALMOT_OK, "an allocated pyramid", [] {
    FloatPyramid p;
    EXPECT_EQ(allocateMultiChannelFloatImagePyramid(&p.p, 8, 8, 1, 2, 2, 2), BALMOT_OK);
    return destroyMultiChannelFloatImagePyramid(&p.p);
  });
}

// Only result codes are compared here; neither the text of the names nor the pixels of the
// negatives are looked at.
void addNameAndNegativeCases(Cases& cases) {
  cases.add("constructImageName", BALMOT_OK, "frame 7 padded to 4 digits", [] {
    char name[64];
    return constructImageName("frames/", "frame_", 7, "png", 4, 9999, name);
  });
  cases.add("constructImageName", BALMOT_ERR_ARGUMENT, "a negative index", [] {
    char name[64];
    return constructImageName("frames/", "frame_", -1, "png", 4, 9999, name);
  });
  cases.add("constructImageName (bounded)", BALMOT_OK, "a name that fits", [] {
    char name[24];
    // The extra argument selects the overload that knows the buffer's size. sizeof works because
    // name is an array here; on a pointer it would give the pointer's size.
    return constructImageName("frames/", "frame_", 7, "png", 4, 9999, name, sizeof name);
  });
  cases.add("constructImageName (bounded)", BALMOT_ERR_ARGUMENT, "a name that does not fit", [] {
    char name[8];
    // The folder, the prefix and four digits alone take 7 + 6 + 4 = 17 characters, more than 8
    // bytes can hold.
    return constructImageName("frames/", "frame_", 7, "png", 4, 9999, name, sizeof name);
  });

  // A wrong channel count in the source counts as a bad argument, not a size mismatch, even though
  // the two images also differ in it.
  cases.add("computeNegativeImage", BALMOT_ERR_ARGUMENT, "a one-channel source", [] {
    const Frame src(4, 4, 1), dst(4, 4, 3);
    return computeNegativeImage(src.img, dst.img);
  });
  // Both images have three channels and the same width, so only the height, 4 against 5, can be
  // refused.
  cases.add("computeNegativeImage", BALMOT_ERR_SIZE_MISMATCH, "the heights differ", [] {
    const Frame src(4, 4, 3), dst(4, 5, 3);
    return computeNegativeImage(src.img, dst.img);
  });
  cases.add("computeNegativeImage", BALMOT_OK, "the same size", [] {
    const Frame src(4, 4, 3), dst(4, 4, 3);
    return computeNegativeImage(src.img, dst.img);
  });
}

// Builds the whole table. No image or pyramid is created here; each one comes into being when its
// row's call runs.
std::vector<CodeCase> allCases() {
  Cases cases;
  addRecordCases<BALMOTMultiChannelByteImage>(cases, "byte image");
  addRecordCases<BALMOTMultiChannelIntImage>(cases, "int image");
  addRecordCases<BALMOTMultiChannelFloatImage>(cases, "float image");
  // Added outside the template because the refusal of a second allocate is listed for the int
  // record alone; putting it in addRecordCases would demand it of the byte and float records too.
  cases.add("int image allocate", BALMOT_ERR_ARGUMENT, "the record is allocated", [] {
    Record<BALMOTMultiChannelIntImage> r(2, 2, 3);
    return allocateMultiChannelIntImage(&r.img, 2, 2, 3);
  });
  // The byte record gets no file cases: addFileCases is used with the int and float records only.
  addFileCases<BALMOTMultiChannelIntImage>(cases, "int image");
  addFileCases<BALMOTMultiChannelFloatImage>(cases, "float image");
  addFloatFillCases(cases);
  addPyramidCases(cases);
  addNameAndNegativeCases(cases);
  return cases.take();
}

class ResultCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodes, EachListedCodeIsReached) {
  const CodeCase& c = GetParam();
  // call() performs the set-up, the operation and the release in one go. Both codes are cast to
  // int so that a mismatch prints the two numbers, which can be compared with the number PrintTo
  // gives.
  EXPECT_EQ(static_cast<int>(c.call()), static_cast<int>(c.code)) << c.operation << ": " << c.when;
}

// ValuesIn keeps its own copy of the rows, so the temporary vector may go. Tests are named by
// their index in the table, so a row inserted in the middle renumbers those after it, which
// matters to filters that name a test.
INSTANTIATE_TEST_SUITE_P(PublicHeaders, ResultCodes, ::testing::ValuesIn(allCases()));

}  // namespace
