#include "TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace balmot_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "balmot-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

void addEntries(const std::string& folder, const std::string& prefix,
                std::set<std::string>* names) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const std::string path = folder + "/" + name;
    const char kind = lstat(path.c_str(), &info) != 0 ? '?'
                      : S_ISREG(info.st_mode)         ? 'f'
                      : S_ISLNK(info.st_mode)         ? 'l'
                      : S_ISDIR(info.st_mode)         ? 'd'
                                                      : 's';
    names->insert(prefix + name + ":" + kind);
    if (kind == 'd') addEntries(path, prefix + name + "/", names);
  }
  closedir(d);
}

}  // namespace

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  addEntries(folder, "", &names);
  return names;
}

}  // namespace balmot_test
