// cvSaveImage lets the kernel judge the path as it judges a direct write of
// it: each case is saved by one user and opened for writing, as a shell
// redirect would, by the same user in a second folder prepared alike, and the
// save must succeed exactly where that open does. A refused save changes
// nothing at all. The cases in sticky folders need the kernel's link and
// sticky-folder protections as Debian sets them: they run where those are on
// and skip, saying why, where they are off (KernelLinkProtections); cases that
// make other users' files run as root and save as root or as nobody.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/KernelLinkProtections.h"
#include "support/SaveCases.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::expectFile;
using balmot_test::kDaemon;
using balmot_test::kEarlier;
using balmot_test::kNobody;
using balmot_test::kRoot;
using balmot_test::kSelf;
using balmot_test::lstatOf;
using balmot_test::makeFile;
using balmot_test::pngBytes;
using balmot_test::TempDir;

struct CaseState {
  ino_t inode = 0;  // of the file before the save, where the case keeps it
};

struct Case {
  const char* name;
  bool needsRoot;  // makes other users' files
  bool sticky;     // judged by the kernel's sticky-folder protections
  int saver;       // kSelf or kNobody
  // Prepares the folder and returns the path to save to.
  std::function<std::string(const TempDir&, CaseState*)> prepare;
  // What the kernel allows a direct write of the path with the protections
  // on; the save succeeds exactly where the direct write does.
  bool allowed;
  std::string createdEntry;  // an entry the save adds ("name:f"), if any
  // What an allowed save leaves.
  std::function<void(const TempDir&, const CaseState&)> check;
};

// The mode a file of owner with mode has after this process writes a byte
// into it: the kernel's own rule for set-ID bits.
mode_t modeAfterADirectWrite(uid_t owner, mode_t mode) {
  const TempDir twinDir;
  const std::string twin = twinDir.file("twin");
  makeFile(twin, owner, mode);
  const int fd = open(twin.c_str(), O_WRONLY);
  EXPECT_GE(fd, 0) << twin;
  EXPECT_EQ(pwrite(fd, "x", 1, 0), 1) << twin;
  close(fd);
  return lstatOf(twin).st_mode & 07777;
}

std::string plainFile(const TempDir& dir, CaseState* state, uid_t owner, mode_t mode,
                      mode_t folderMode, const std::string& contents = kEarlier) {
  const std::string path = dir.file("f.png");
  makeFile(path, owner, mode, contents);
  EXPECT_EQ(chmod(dir.path().c_str(), folderMode), 0);
  state->inode = lstatOf(path).st_ino;
  return path;
}

void plantLink(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(lchown(path.c_str(), owner, balmot_test::primaryGroupOf(owner)), 0) << path;
}

// A world-writable sticky folder of root's, as /tmp is ("sticky"), a folder
// only root may enter holding root's "passwd" ("victim"), and one of nobody's
// holding nobody's "own.png" ("nobodys"); every user may enter the test's folder.
void stickySetting(const TempDir& d) {
  ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.file("sticky").c_str(), 0700), 0);
  ASSERT_EQ(chmod(d.file("sticky").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(d.file("victim").c_str(), 0700), 0);
  makeFile(d.file("victim/passwd"), kRoot, 0600);
  ASSERT_EQ(mkdir(d.file("nobodys").c_str(), 0755), 0);
  ASSERT_EQ(chown(d.file("nobodys").c_str(), kNobody, balmot_test::primaryGroupOf(kNobody)), 0);
  makeFile(d.file("nobodys/own.png"), kNobody, 0600);
}

// Another user's entry planted in the sticky folder under the frame's name.
std::string planted(const TempDir& d, const std::function<void(const std::string&)>& plant) {
  stickySetting(d);
  const std::string path = d.file("sticky/frame0002.png");
  plant(path);
  return path;
}

void noCheck(const TempDir&, const CaseState&) {}

const Case kCases[] = {
    {"ReadOnlyFileOfItsOwnIsRefused", true, false, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 0444, 0777); }, false, "",
     noCheck},
    {"AnotherUsersFileInAWritableFolderIsRefused", true, false, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kRoot, 0644, 0777); }, false, "",
     noCheck},
    {"AnotherUsersWritableFileIsWrittenInPlace", true, false, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kRoot, 0666, 0777); }, true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), kRoot, 0666);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
     }},
    {"WritableFileInAFolderItMayNotWriteIsWrittenInPlace", true, false, kNobody,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 0644, 0755); }, true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), kNobody, 0644);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
     }},
    // Root may give the new file any owner: the user's file stays the user's,
    // and keeps the set-user-ID and set-group-ID bits exactly where a direct
    // write by this process keeps them (real root has CAP_FSETID; root of a
    // user namespace that does not map the file's owner has not).
    {"RootKeepsTheOwnerGroupAndModeOfAUsersFile", true, false, kSelf,
     [](const TempDir& d, CaseState* s) { return plainFile(d, s, kNobody, 06750, 0755); }, true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), kNobody, modeAfterADirectWrite(kNobody, 06750));
       EXPECT_NE(lstatOf(d.file("f.png")).st_ino, s.inode) << "not replaced whole";
     }},
    {"HardLinkedFileIsWrittenForEveryName", false, false, kSelf,
     [](const TempDir& d, CaseState* s) {
       const std::string path = plainFile(d, s, geteuid(), 0640, 0700);
       EXPECT_EQ(link(path.c_str(), d.file("other-name.png").c_str()), 0);
       return path;
     },
     true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), geteuid(), 0640);
       EXPECT_EQ(balmot_test::readTextFile(d.file("other-name.png")), pngBytes(2));
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_nlink, 2u);
     }},
    // Written in place over 100 kB: the earlier file's tail must go.
    {"HardLinkedLongerFileLosesItsOldTail", false, false, kSelf,
     [](const TempDir& d, CaseState* s) {
       const std::string path = plainFile(d, s, geteuid(), 0600, 0700, std::string(100000, 'x'));
       EXPECT_EQ(link(path.c_str(), d.file("other-name.png").c_str()), 0);
       return path;
     },
     true, "",
     [](const TempDir& d, const CaseState& s) {
       expectFile(d.file("f.png"), pngBytes(2), geteuid(), 0600);
       EXPECT_EQ(lstatOf(d.file("f.png")).st_ino, s.inode);
     }},
    {"SymbolicLinkIsWrittenThrough", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       makeFile(d.file("target.png"), geteuid(), 0640);
       EXPECT_EQ(symlink("target.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       EXPECT_TRUE(S_ISLNK(lstatOf(d.file("f.png")).st_mode));
       expectFile(d.file("target.png"), pngBytes(2), geteuid(), 0640);
     }},
    // f.png -> a/l1.png -> (absolute) .../b/l2.png -> t.png, each relative
    // link taken from its own folder.
    {"ChainOfLinksAcrossFoldersReachesTheFinalFile", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(mkdir(d.file("a").c_str(), 0700), 0);
       EXPECT_EQ(mkdir(d.file("b").c_str(), 0700), 0);
       makeFile(d.file("b/t.png"), geteuid(), 0600);
       EXPECT_EQ(symlink("t.png", d.file("b/l2.png").c_str()), 0);
       EXPECT_EQ(symlink(d.file("b/l2.png").c_str(), d.file("a/l1.png").c_str()), 0);
       EXPECT_EQ(symlink("a/l1.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("b/t.png"), pngBytes(2), geteuid(), 0600);
     }},
    {"DanglingLinkCreatesItsTarget", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(symlink("made.png", d.file("f.png").c_str()), 0);
       return d.file("f.png");
     },
     true, "made.png:f",
     [](const TempDir& d, const CaseState&) {
       EXPECT_TRUE(S_ISLNK(lstatOf(d.file("f.png")).st_mode));
       EXPECT_EQ(balmot_test::readTextFile(d.file("made.png")), pngBytes(2));
     }},
    {"LinkLoopIsRefused", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(symlink("g.png", d.file("f.png").c_str()), 0);
       EXPECT_EQ(symlink("f.png", d.file("g.png").c_str()), 0);
       return d.file("f.png");
     },
     false, "", noCheck},
    {"FolderIsRefused", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       EXPECT_EQ(mkdir(d.file("f.png").c_str(), 0700), 0);
       return d.file("f.png");
     },
     false, "", noCheck},
    {"SocketIsRefused", false, false, kSelf,
     [](const TempDir& d, CaseState*) {
       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = d.file("f.png");
       path.copy(address.sun_path, sizeof address.sun_path - 1);
       EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
       close(fd);
       return path;
     },
     false, "", noCheck},

    // Names planted by another user in a sticky world-writable folder.
    {"PlantedAbsoluteLinkToRootsFileIsNotFollowedByRoot", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(
           d, [&d](const std::string& p) { plantLink(d.file("victim/passwd"), p, kNobody); });
     },
     false, "", noCheck},
    {"PlantedRelativeLinkToRootsFileIsNotFollowedByRoot", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(d, [](const std::string& p) { plantLink("../victim/passwd", p, kNobody); });
     },
     false, "", noCheck},
    {"PlantedDanglingLinkCreatesNothing", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(
           d, [&d](const std::string& p) { plantLink(d.file("victim/new.png"), p, kNobody); });
     },
     false, "", noCheck},
    {"LinkPlantedByDaemonToNobodysFileIsNotFollowedByNobody", true, true, kNobody,
     [](const TempDir& d, CaseState*) {
       return planted(
           d, [&d](const std::string& p) { plantLink(d.file("nobodys/own.png"), p, kDaemon); });
     },
     false, "", noCheck},
    {"AnotherUsersFileInAStickyFolderIsNotWrittenByRoot", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(d, [](const std::string& p) { makeFile(p, kNobody, 0666); });
     },
     false, "", noCheck},
    {"AnotherUsersFifoInAStickyFolderIsNotWrittenByRoot", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(d, [](const std::string& p) {
         ASSERT_EQ(mkfifo(p.c_str(), 0666), 0);
         ASSERT_EQ(chmod(p.c_str(), 0666), 0);
         ASSERT_EQ(lchown(p.c_str(), kNobody, balmot_test::primaryGroupOf(kNobody)), 0);
       });
     },
     false, "", noCheck},
    // The protections judge the last link only: a planted link to a folder
    // earlier in the path (sticky/sub -> victim) is followed, by the save as
    // by a direct write.
    {"PlantedLinkToAFolderIsFollowedAsByADirectWrite", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       stickySetting(d);
       makeFile(d.file("victim/f.png"), kRoot, 0600);
       plantLink(d.file("victim"), d.file("sticky/sub"), kNobody);
       return d.file("sticky/sub/f.png");
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("victim/f.png"), pngBytes(2), kRoot, 0600);
     }},
    // The controls: links the follower owns, or the folder's owner made.
    {"RootsOwnLinkInAStickyFolderIsFollowed", true, true, kSelf,
     [](const TempDir& d, CaseState*) {
       return planted(d,
                      [&d](const std::string& p) { plantLink(d.file("victim/passwd"), p, kRoot); });
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("victim/passwd"), pngBytes(2), kRoot, 0600);
     }},
    {"NobodysOwnLinkInAStickyFolderIsFollowedByNobody", true, true, kNobody,
     [](const TempDir& d, CaseState*) {
       return planted(
           d, [&d](const std::string& p) { plantLink(d.file("nobodys/own.png"), p, kNobody); });
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("nobodys/own.png"), pngBytes(2), kNobody, 0600);
     }},
    {"TheFolderOwnersLinkIsFollowedByNobody", true, true, kNobody,
     [](const TempDir& d, CaseState*) {
       return planted(
           d, [&d](const std::string& p) { plantLink(d.file("nobodys/own.png"), p, kRoot); });
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("nobodys/own.png"), pngBytes(2), kNobody, 0600);
     }},
    {"NobodysOwnFileInAStickyFolderIsReplacedByNobody", true, true, kNobody,
     [](const TempDir& d, CaseState*) {
       return planted(d, [](const std::string& p) { makeFile(p, kNobody, 0640); });
     },
     true, "",
     [](const TempDir& d, const CaseState&) {
       expectFile(d.file("sticky/frame0002.png"), pngBytes(2), kNobody, 0640);
     }},
    {"NewFileInAStickyFolderIsMade", true, true, kNobody,
     [](const TempDir& d, CaseState*) {
       stickySetting(d);
       return d.file("sticky/frame0002.png");
     },
     true, "sticky/frame0002.png:f",
     [](const TempDir& d, const CaseState&) {
       EXPECT_EQ(balmot_test::readTextFile(d.file("sticky/frame0002.png")), pngBytes(2));
       EXPECT_EQ(lstatOf(d.file("sticky/frame0002.png")).st_uid, static_cast<uid_t>(kNobody));
     }},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CvLegacySaveJudgedByTheKernel : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(CvLegacySaveJudgedByTheKernel, SucceedsExactlyWhereADirectWriteMay) {
  const Case& c = std::get<0>(GetParam());
  const bool named = std::get<1>(GetParam());
  if (c.needsRoot && !balmot_test::canRunAsAnotherUser()) {
    GTEST_SKIP() << "makes files of other users: runs only when the suite runs as root";
  }
  // Only the cases in sticky folders depend on the protections: the others
  // neither read nor change them.
  const balmot_test::KernelLinkProtections* protections =
      c.sticky ? &balmot_test::debianLinkProtections() : nullptr;
  if (protections != nullptr && !protections->on()) {
    GTEST_SKIP() << "the case needs the kernel's link and sticky-folder protections, but "
                 << protections->whyNot();
  }
  std::optional<balmot_test::KernelSettingsWatch> watch;
  if (protections != nullptr) watch.emplace(*protections);
  TempDir probeDir, dir;
  CaseState probeState, state;
  const balmot_test::ProcessResult probe =
      balmot_test::directOpenAs(c.saver, c.prepare(probeDir, &probeState));
  const bool mayWrite = probe.exitStatus == 0;

  const std::string path = c.prepare(dir, &state);
  const std::map<std::string, std::string> before = balmot_test::folderState(dir.path());
  std::set<std::string> expected = balmot_test::folderEntries(dir.path());
  if (!c.createdEntry.empty()) expected.insert(c.createdEntry);
  const balmot_test::ProcessResult result = balmot_test::saveAs(c.saver, path, named);
  // The direct write once more, after the save: a run beside this one that
  // set the protections or put them back meanwhile shows as a change.
  TempDir probeAfterDir;
  CaseState probeAfterState;
  const balmot_test::ProcessResult probeAfter =
      balmot_test::directOpenAs(c.saver, c.prepare(probeAfterDir, &probeAfterState));

  if (protections != nullptr && (watch->changed() || !protections->unchanged() ||
                                 probeAfter.exitStatus != probe.exitStatus)) {
    GTEST_SKIP() << "another process changed the kernel's protections during the test";
  }
  ASSERT_TRUE(probe.exitStatus == 0 || probe.exitStatus == 3) << probe.err;
  ASSERT_EQ(mayWrite, c.allowed) << "the kernel judges a direct write of this case otherwise here: "
                                 << probe.err;
  EXPECT_EQ(result.exitStatus, probe.exitStatus)
      << "a direct write " << (mayWrite ? "may" : "may not") << " open it; the save said "
      << result.err;
  if (mayWrite) {
    EXPECT_EQ(balmot_test::folderEntries(dir.path()), expected)
        << "entries were added, removed or changed in kind";
    c.check(dir, state);
  } else {
    EXPECT_EQ(balmot_test::folderState(dir.path()), before) << "a refused save changed something";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CvLegacySaveJudgedByTheKernel,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_NamedScratch" : "_UnnamedScratch");
                         });

}  // namespace
