// What a program started as another user is given: its user's own primary
// group, and the sanitizers' suppression files where that user can read them,
// however hidden the checkout.

#include <filesystem>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::ProcessResult;
using balmot_test::runProcess;
using balmot_test::withReachableFiles;

TEST(SanitizerOptions, EachSuppressionsFileIsReplacedAndTheRestKept) {
  const auto copy = [](const std::string& file) { return "/tmp/copies/" + file.substr(1); };
  const struct {
    const char* options;
    const char* expected;
  } cases[] = {
      {"suppressions=/src/tests/lsan.supp:print_suppressions=0",
       "suppressions=/tmp/copies/src/tests/lsan.supp:print_suppressions=0"},
      {"detect_leaks=1:suppressions=/a.supp", "detect_leaks=1:suppressions=/tmp/copies/a.supp"},
      {"detect_leaks=1:abort_on_error=0", "detect_leaks=1:abort_on_error=0"},
      {"suppressions=:halt_on_error=1", "suppressions=:halt_on_error=1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(withReachableFiles(c.options, copy), c.expected);
}

// A user whose primary group differs from its user id, from the password file.
const passwd* userWithAnotherGroup() {
  for (uid_t id = 1; id < 1000; ++id) {
    const passwd* user = getpwuid(id);
    if (user != nullptr && user->pw_gid != user->pw_uid) return user;
  }
  return nullptr;
}

TEST(ChildProcessAsAnotherUser, RunsInThatUsersPrimaryGroupAlone) {
  if (!balmot_test::canRunAsAnotherUser())
    GTEST_SKIP() << "starting another user's program needs root";
  const passwd* user = userWithAnotherGroup();
  if (user == nullptr) GTEST_SKIP() << "no user here has a group other than its user id";
  const uid_t id = user->pw_uid;
  const gid_t group = user->pw_gid;
  EXPECT_EQ(balmot_test::primaryGroupOf(id), group);
  const ProcessResult r =
      runProcess({"sh", "-c", "id -u; id -g; id -G"}, "/", "", {}, 60, 0, static_cast<int>(id));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string g = std::to_string(group);
  EXPECT_EQ(r.out, std::to_string(id) + "\n" + g + "\n" + g + "\n");
}

TEST(ChildProcessAsAnotherUser, ReadsTheSanitizersSuppressionFilesOfAHiddenCheckout) {
  if (!balmot_test::canRunAsAnotherUser())
    GTEST_SKIP() << "starting another user's program needs root";
  balmot_test::TempDir hidden;  // 0700, as /root or mktemp -d
  const std::string supp = hidden.file("lsan.supp");
  balmot_test::writeTextFile(supp, "leak:nothing_of_ours\n");
  // The file itself is out of the user's reach...
  ASSERT_NE(runProcess({"cat", supp}, "/", "", {}, 60, 0, balmot_test::kNobody).exitStatus, 0);
  // ...and each sanitizer's option it is given names a copy it can read.
  for (const std::string name : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const std::string printSuppressions =
        "value=$" + name + "; value=${value#*suppressions=}; cat \"${value%%:*}\"";
    const ProcessResult r =
        runProcess({"sh", "-c", printSuppressions}, "/", "",
                   {name + "=detect_leaks=1:suppressions=" + supp + ":verbosity=0"}, 60, 0,
                   balmot_test::kNobody);
    EXPECT_EQ(r.exitStatus, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "leak:nothing_of_ours\n") << name;
  }
}

// A program of a shared build finds its libraries in the build tree, from
// its own folder ($ORIGIN) or along LD_LIBRARY_PATH; as another user, the
// program's copy gets copies of those that user could not load.
TEST(ChildProcessAsAnotherUser, LoadsTheSharedLibrariesOfAProgramInAHiddenCheckout) {
  if (!balmot_test::canRunAsAnotherUser())
    GTEST_SKIP() << "starting another user's program needs root";
  const std::string library = SHARED_LIBRARY_USER_LIBRARY_PATH;
  const std::string libraryName = std::filesystem::path(library).filename();
  const struct {
    const char* where;
    bool besideTheProgram;  // else in a folder of its own, named by LD_LIBRARY_PATH
  } cases[] = {{"beside the program", true}, {"along LD_LIBRARY_PATH", false}};
  for (const auto& c : cases) {
    balmot_test::TempDir hidden;  // 0700, as /root or mktemp -d
    const std::string program = hidden.file("shared_library_user_main");
    std::filesystem::copy_file(SHARED_LIBRARY_USER_MAIN_PATH, program);
    std::vector<std::string> env;
    if (c.besideTheProgram) {
      std::filesystem::copy_file(library, hidden.file(libraryName));
    } else {
      ASSERT_EQ(mkdir(hidden.file("lib").c_str(), 0700), 0);
      std::filesystem::copy_file(library, hidden.file("lib/" + libraryName));
      env.push_back("LD_LIBRARY_PATH=" + hidden.file("lib"));
    }
    // Where the library is, it runs...
    ASSERT_EQ(runProcess({program}, "/", "", env).out, "from the build tree's library\n")
        << c.where;
    // ...and as nobody, whose loader cannot enter the folder, too.
    const ProcessResult r = runProcess({program}, "/", "", env, 60, 0, balmot_test::kNobody);
    EXPECT_EQ(r.exitStatus, 0) << c.where << ": " << r.err;
    EXPECT_EQ(r.out, "from the build tree's library\n") << c.where;
  }
}

}  // namespace
