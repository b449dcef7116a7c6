#ifndef BALMOT_TEST_FILES_H
#define BALMOT_TEST_FILES_H

#include <map>
#include <set>
#include <string>

namespace balmot_test {

// A fresh folder below the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

void writeTextFile(const std::string& path, const std::string& content);
std::string readTextFile(const std::string& path);
bool fileExists(const std::string& path);
// How many times part occurs in text (a program's output, say).
int occurrences(const std::string& text, const std::string& part);

// Every entry below a folder as "path:kind" (kind f file, l link, d folder,
// s anything else), "." and ".." left out, so that a test can see that
// nothing was added, removed or turned into something else. Empty when the
// folder cannot be read.
std::set<std::string> folderEntries(const std::string& folder);

// Every entry below a folder with its kind, mode, owner, group, inode, link
// count and contents (a link: its text), so that a test can see that a
// refused call changed nothing at all.
std::map<std::string, std::string> folderState(const std::string& folder);

}  // namespace balmot_test

#endif
