#ifndef BALMOT_X_AUTHORITY_FILE_H
#define BALMOT_X_AUTHORITY_FILE_H

#include <cstdint>
#include <string>

// The programs' shared code, apart from the global namespace.
namespace balmot_programs {

// What the file of X cookies is like that a connection to an X server reads
// (libXau's rule: the file XAUTHORITY names, or .Xauthority in HOME when
// XAUTHORITY is not set).
enum class XAuthorityFile : std::uint8_t {
  kReadable,  // a regular file that can be read, or no file named at all
  // Not a regular file: a FIFO (libxcb's open waits for a writer for ever),
  // a device (/dev/zero is read without end), a socket. No connection can
  // be tried with it.
  kHoldsTheConnection,
  // Missing, a folder, or a file that cannot be read: libxcb connects
  // without a cookie, which a server that needs none takes.
  kGivesNoCookie
};

// Looks at that file without waiting on it: it is opened without blocking,
// read only when it is a regular file, and then only its first few KiB.
// *fault (unless kReadable): what is wrong with it and how to go on, for
// the display check's message ("XAUTHORITY=/tmp/x is a FIFO, not a file of
// X cookies: ...").
XAuthorityFile lookAtXAuthorityFile(std::string* fault);

}  // namespace balmot_programs

#endif
