#ifndef CVLEGACY_SAVE_STEPS_H
#define CVLEGACY_SAVE_STEPS_H

#include <vector>

#include <opencv2/core/core_c.h>

#include "cvlegacy_private_api.h"

namespace cvlegacy {

// saveImage's first step (cvlegacy.h), for a caller that encodes on several
// threads and writes the files itself with durable_write::writeFileContents
// (its second step), flushing a folder once for several files. Never throws.

// Encodes image into bytes in the format fileName's extension chooses, as
// saveImage does before it writes. False where saveImage would return 0
// without touching the file: an unknown format or one saveImage refuses, not
// an image, an encoder that fails or runs out of memory.
CVLEGACY_PRIVATE_API bool encodeImageFile(const char* fileName, const CvArr* image,
                                          const int* params, std::vector<unsigned char>* bytes);

}  // namespace cvlegacy

#endif
