#ifndef CVLEGACY_SAVE_STEPS_H
#define CVLEGACY_SAVE_STEPS_H

#include <vector>

#include <opencv2/core/core_c.h>

namespace cvlegacy {

// saveImage (cvlegacy.h) in its two steps, for a caller that encodes on
// several threads, writes the files in their order, and flushes a folder
// once for several files. Neither throws.

// Encodes image into bytes in the format fileName's extension chooses, as
// saveImage does before it writes. False where saveImage would return 0
// without touching the file: an unknown format or one saveImage refuses, not
// an image, an encoder that fails or runs out of memory.
bool encodeImageFile(const char* fileName, const CvArr* image, const int* params,
                     std::vector<unsigned char>* bytes);

// Writes encoded bytes under fileName as saveImage does, except that a
// folder flush after a rename is left to the caller: *folderToFlush is then
// a descriptor of the folder, to be fsync'ed before the file counts as saved
// (a failed fsync: as a failed save) and closed; -1 where none is needed.
// False, with *folderToFlush -1, when the file could not be written.
bool writeImageFile(const char* fileName, const std::vector<unsigned char>& bytes,
                    int* folderToFlush);

}  // namespace cvlegacy

#endif
