/*
 * Gives tests a scratch folder, whole-file reads and writes, and snapshots of a folder tree. Both
 * snapshots share one recursive walk, which hands each entry to a visitor that files it under its
 * path relative to the starting folder. The results are sorted containers, so two snapshots
 * compare equal whatever order the directory is read in.
 */
#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace balmot_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "balmot-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

namespace {

// Calls visit(path, relative name, lstat) for every entry below folder, "."
// and ".." left out, folders before what they hold.
template <class Visit>
void walk(const std::string& folder, const std::string& prefix, Visit& visit) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const std::string path = folder + "/" + name;
    // lstat does not follow links, so a link to a folder is reported as a link and never entered;
    // a link cycle cannot trap the walk.
    const bool known = lstat(path.c_str(), &info) == 0;
    visit(path, prefix + name, known ? &info : nullptr);
    if (known && S_ISDIR(info.st_mode)) walk(path, prefix + name + "/", visit);
  }
  closedir(d);
}

char kindOf(const struct stat* info) {
  return info == nullptr          ? '?'
         : S_ISREG(info->st_mode) ? 'f'
         : S_ISLNK(info->st_mode) ? 'l'
         : S_ISDIR(info->st_mode) ? 'd'
                                  : 's';
}

}  // namespace

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  auto visit = [&names](const std::string&, const std::string& name, const struct stat* info) {
    names.insert(name + ":" + kindOf(info));
  };
  walk(folder, "", visit);
  return names;
}

std::map<std::string, std::string> folderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  auto visit = [&state](const std::string& path, const std::string& name, const struct stat* info) {
    std::ostringstream what;
    what << kindOf(info);
    if (info != nullptr) {
      // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
      // std::oct stays in force until std::dec, which the ids need.
      what << " mode " << std::oct << (info->st_mode & 07777) << std::dec << " owner "
           << info->st_uid << ":" << info->st_gid << " inode " << info->st_ino << " links "
           << info->st_nlink;
      // Only regular files are opened: reading a FIFO could block.
      if (S_ISREG(info->st_mode)) what << " contents " << readTextFile(path);
      if (S_ISLNK(info->st_mode)) {
        std::vector<char> target(4097);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        // readlink adds no terminating NUL, so its result sets the length; a failure (-1) gives an
        // empty text.
        what << " to " << std::string(target.data(), length > 0 ? length : 0);
      }
    }
    state[name] = what.str();
  };
  walk(folder, "", visit);
  return state;
}

}  // namespace balmot_test
