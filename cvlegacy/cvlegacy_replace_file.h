#ifndef CVLEGACY_REPLACE_FILE_H
#define CVLEGACY_REPLACE_FILE_H

#include <cstddef>

namespace cvlegacy {

// Puts size bytes under path so that the name holds either its earlier file or
// the whole new contents, never a part: the bytes go to a new temporary file in
// path's folder, every write, the flush to the disk and the close are checked,
// and only then is the temporary renamed onto path. An existing file's
// permission bits are carried over. On any failure the temporary is removed,
// the earlier file is left exactly as it was, and the result is false.
bool replaceFileContents(const char* path, const unsigned char* bytes, std::size_t size);

}  // namespace cvlegacy

#endif
