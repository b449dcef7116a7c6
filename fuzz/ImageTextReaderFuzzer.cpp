// Feeds arbitrary bytes to the image text file readers, as a file, and checks
// their contract: on success the record describes exactly the elements it
// holds; on refusal it is exactly as it was.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelFloatImage.h"
#include "BALMOT/BALMOTMultiChannelImage/BALMOTMultiChannelIntImage.h"
#include "FuzzInputFile.h"

namespace {

using balmot_fuzz::require;

template <class Image>
void checkNewRecord(const Image& img, BALMOTResultCode code) {
  if (code == BALMOT_OK) {
    require(img.m_ImgSize > 0 && img.m_Img != nullptr);
    require(static_cast<std::int64_t>(img.m_XMax) * img.m_YMax * img.m_ChannelNum == img.m_ImgSize);
    require(img.m_WidthStep == img.m_XMax * img.m_ChannelNum);
    volatile auto last = img.m_Img[img.m_ImgSize - 1];  // the whole buffer is there
    (void)last;
  } else {
    require(code == BALMOT_ERR_FILE || code == BALMOT_ERR_NO_MEMORY);
    require(img.m_ImgSize == -1 && img.m_Img == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = balmot_fuzz::writeInputFile(data, size);
  if (path == nullptr) return 0;

  BALMOTMultiChannelFloatImage f;
  initMultiChannelFloatImage(&f);
  checkNewRecord(f, readImage(&f, path));
  if (f.m_ImgSize > 0) destroyMultiChannelFloatImage(&f);

  BALMOTMultiChannelIntImage i;
  initMultiChannelIntImage(&i);
  checkNewRecord(i, readImage(&i, path));
  if (i.m_ImgSize > 0) destroyMultiChannelIntImage(&i);

  // Into an allocated 2 x 2 x 1 record: either every element is replaced or none.
  BALMOTMultiChannelFloatImage existing;
  initMultiChannelFloatImage(&existing);
  require(allocateMultiChannelFloatImage(&existing, 2, 2, 1) == BALMOT_OK);
  for (int k = 0; k < 4; ++k) existing.m_Img[k] = -12345.0f;
  float* const buffer = existing.m_Img;
  const BALMOTResultCode code = readImage(&existing, path);
  require(existing.m_Img == buffer && existing.m_ImgSize == 4 && existing.m_XMax == 2);
  if (code != BALMOT_OK) {
    for (int k = 0; k < 4; ++k) require(existing.m_Img[k] == -12345.0f);
  }
  destroyMultiChannelFloatImage(&existing);
  return 0;
}
