#ifndef BALMOT_DURABLE_WRITE_H
#define BALMOT_DURABLE_WRITE_H

#include <cstddef>
#include <string>

// Marks what libcvlegacy, which holds this module, exports for snapreel
// under its private version node (cmake/cvlegacy.map): no public ABI.
#if defined(__GNUC__) || defined(__clang__)
#define DURABLE_WRITE_API __attribute__((visibility("default")))
#else
#define DURABLE_WRITE_API
#endif

// Writing a file so that it is either whole under its name or as it was:
// what cvSaveImage and snapreel's saver write with. Nothing here knows of
// images.
namespace durable_write {

// Puts size bytes under path as a direct write of the file by this process
// could, and never leaves a part of them under the name where it can help it:
//
// - The kernel judges the path: the first thing done to the file system is
//   open(path, O_WRONLY | O_CREAT) without O_TRUNC, so every link is followed
//   and every rule of a direct write applies (permissions, ACLs, sticky
//   folders with fs.protected_symlinks/regular/fifos, read-only mounts,
//   immutable files, security modules). Refused there, nothing has changed.
//   No link is resolved here.
// - A FIFO, pipe or device that open gives takes the bytes as a stream.
// - A regular file with one name is replaced whole through a scratch file in
//   its folder, found from the open descriptor: private from its first byte
//   (unnamed with O_TMPFILE; elsewhere a random name, O_EXCL, mode 0600),
//   given the file's inode flags, written, given the file's owner, group,
//   extended attributes (its ACL included, and none of its own) and mode, and
//   then what a direct write takes away is taken (set-user-ID and
//   set-group-ID bits without CAP_FSETID, security.capability always),
//   flushed, then exchanged with the name (RENAME_EXCHANGE); the file that
//   comes out must be the very file opened, else the exchange is undone and
//   the bytes go in place. The folder is flushed after. A file the open
//   created (mode 0666 less the umask, or the folder's default ACL) is
//   replaced the same way.
// - Otherwise the bytes go into the file in place, then the file is cut to
//   their length and flushed: where an attribute, an inode flag or the owner
//   cannot be copied, a step is not supported by the file system (ENOSYS,
//   EOPNOTSUPP, ENOTTY from chmod, chown, attributes, flags, O_TMPFILE or the
//   exchange), the file has several names, the exchange is refused (a sticky
//   folder, a file mounted over the name, EXDEV), another file came under
//   the name, the folder is append-only (then no scratch file is made), or no
//   descriptor is left for the folder or the scratch file (EMFILE, ENFILE).
//   Room is reserved first (and the file-size limit checked), so a full disk
//   is found before any byte changes where the file system reserves room;
//   where it cannot, or where it copies on write (btrfs), a disk that fills
//   during the write leaves the file part new, part old, as a direct write
//   does.
// - A failure removes the scratch file and leaves the earlier file as it
//   was; a file the open created is removed while the name still holds it
//   empty. Signals that can be held wait in this thread while a file the
//   open created, or a named scratch file, is under a name and not yet the
//   whole image. Named scratch files that killed saves of this user left in
//   the folder go with the first replacing save into it in a process.
//
// True only when every byte is in the file and flushed. errno tells why not
// (ENOMEM where a path's copy found no memory). Never throws.
//
// folderToFlush, when given, takes the folder's flush after a rename: the
// folder is not flushed here, and *folderToFlush is a descriptor of it that
// the caller must fsync before it counts the bytes as safe under the name,
// and close (so that many files written into one folder need one flush).
// -1 where no folder needs a flush (the bytes went in place, or into a
// stream, or the folder cannot be read), and on failure.
//
// turn, when given, lets a caller that writes several files at once, on
// several threads, keep the order in which their names change (see
// NamingTurn); without it the write goes on at once at each point.
class NamingTurn;
DURABLE_WRITE_API bool writeFileContents(const char* path, const unsigned char* bytes,
                                         std::size_t size, int* folderToFlush = nullptr,
                                         NamingTurn* turn = nullptr) noexcept;

// The two points of a write at which its caller may hold it for the sake of
// other writes. Each is called at most once, on the writing thread, and
// neither may throw:
// - opened(): the open has returned a descriptor, so a file the open created
//   (empty) is under the name from now on; not called where the open fails.
//   The caller may let the next file be opened.
// - mayTakeTheName(): the bytes are about to come under the name (the
//   exchange of a flushed scratch file, or the write in place, or into a
//   stream); returns once the caller lets them. Not called where the write
//   fails before. false gives the write up: it fails with ECANCELED and
//   leaves the name as any failure does (the scratch file removed, a file
//   the open created removed while the name still holds it empty).
// Once writeFileContents returns, the name holds what it will hold.
class NamingTurn {
 public:
  virtual void opened() noexcept = 0;
  virtual bool mayTakeTheName() noexcept = 0;

 protected:
  NamingTurn() = default;
  ~NamingTurn() = default;
  NamingTurn(const NamingTurn&) = default;
  NamingTurn& operator=(const NamingTurn&) = default;
};

// A path's folder and last name, as the kernel reads them: "/a/b/c.png" ->
// "/a/b" and "c.png"; "c.png" -> "." and "c.png"; "/c.png" -> "/" and
// "c.png"; "a/" -> "a" and "". No link is resolved and nothing is looked up.
struct PathParts {
  std::string folder;
  std::string name;
};
DURABLE_WRITE_API PathParts splitPath(const std::string& path);

// For tests: false makes every scratch file a named one, as on file systems
// without O_TMPFILE. Default true.
void allowUnnamedScratchFiles(bool allow);

}  // namespace durable_write

#endif
