#ifndef CVLEGACY_WRITE_FILE_H
#define CVLEGACY_WRITE_FILE_H

#include <cstddef>

namespace cvlegacy {

// Puts size bytes under path as a direct write of the file by this process
// could, and never leaves a part of them under the name where it can help it:
//
// - Symbolic links are followed to the final name, as open() follows them (a
//   dangling link creates its target); the work is done on a descriptor of that
//   name's folder, so any path open() takes can be written.
// - An existing file the process cannot open for writing is refused, untouched.
// - A new file, or a regular file with one link whose owner and group this
//   process can give a new file, is replaced through a scratch file in its
//   folder: private from its first byte (unnamed with O_TMPFILE; elsewhere a
//   random name, O_EXCL, mode 0600), written, given the owner, group and mode
//   of the file it replaces (a new file: 0666 less the umask), flushed, then
//   renamed onto the name, and the folder flushed. Any failure removes it and
//   leaves the earlier file exactly as it was.
// - Where a rename could not keep what the file is (another owner, several
//   links, a folder this process may not write), the bytes are written into
//   the file in place, then the file is cut to their length and flushed. Room
//   is reserved first (and the file-size limit checked), so a full disk is
//   normally found before any byte changes; where the file system cannot
//   reserve room, a disk that fills during the write leaves a damaged file.
// - A FIFO or a device under the name gets the bytes written to it; a socket
//   or a folder is refused.
//
// True only when every byte is in the file and flushed. errno tells why not.
bool writeFileContents(const char* path, const unsigned char* bytes, std::size_t size);

// For tests: false makes every scratch file a named one, as on file systems
// without O_TMPFILE. Default true.
void allowUnnamedScratchFiles(bool allow);

}  // namespace cvlegacy

#endif
