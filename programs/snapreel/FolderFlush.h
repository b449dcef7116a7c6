#ifndef BALMOT_FOLDER_FLUSH_H
#define BALMOT_FOLDER_FLUSH_H

#include <vector>

namespace balmot_programs {

// Flushes (fsync) each folder of a batch once, however many of the
// descriptors name it (the same device and inode), adding the flushes made
// to *flushes; closes every descriptor. Element i is false where the flush of
// folders[i]'s folder failed; -1 needs no flush and is true.
std::vector<bool> flushFolders(const std::vector<int>& folders, int* flushes);

}  // namespace balmot_programs

#endif
