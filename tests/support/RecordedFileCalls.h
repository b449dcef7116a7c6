#ifndef BALMOT_TEST_RECORDED_FILE_CALLS_H
#define BALMOT_TEST_RECORDED_FILE_CALLS_H

// The calls that decide whether saved bytes survive a crash, seen from inside
// the process that links RecordedFileCalls.cpp: its fsync, fdatasync,
// renameat, renameat2, unlinkat and unlink stand in front of the C library's
// and hand every call on, unless told to make a flush fail or wait, or to
// let another process's exchange of names come first.

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace balmot_test {

struct FileCall {
  enum class Kind { kFileFlush, kFolderFlush, kRename, kUnlink };
  Kind kind = Kind::kFileFlush;
  ino_t inode = 0;        // a flush: the flushed file's or folder's
  std::string name;       // a rename: the old name; an unlink: the name
  std::string otherName;  // a rename: the new name
  unsigned flags = 0;     // renameat2's (RENAME_EXCHANGE, ...)
  int result = 0;
};

// Records the calls of every thread while it lives (one at a time).
class RecordedFileCalls {
 public:
  RecordedFileCalls();
  ~RecordedFileCalls();
  RecordedFileCalls(const RecordedFileCalls&) = delete;
  RecordedFileCalls& operator=(const RecordedFileCalls&) = delete;

  std::vector<FileCall> calls() const;
  // Each flush the predicate picks fails with error instead of flushing.
  void failFlushes(std::function<bool(const FileCall&)> fails, int error);
};

// Every fsync or fdatasync of a regular file waits this long first, whether
// or not calls are recorded (a slow disk, for a save to be caught in).
void slowFileFlushes(int milliseconds);

// The next exchange onto name (renameat2 with RENAME_EXCHANGE and name as
// its new name) comes right after an exchange of name and other in the same
// folder, as if another process swapped the two at that moment, whether or
// not calls are recorded. swappedBeforeExchange: whether that swap was made.
void swapBeforeNextExchange(const std::string& name, const std::string& other);
bool swappedBeforeExchange();

// The index of the first rename that has name as its old or new name, or -1.
int firstRenameOf(const std::vector<FileCall>& calls, const std::string& name);

}  // namespace balmot_test

#endif
