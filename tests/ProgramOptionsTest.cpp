// Both programs' command line: --help and --version on standard output with
// status 0 and no display, snapreel's optional settings file, and the manual
// pages rendering without a warning.

#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace {

using balmot_test::ProcessResult;
using balmot_test::runProcess;
using balmot_test::TempDir;

// Passed to runProcess as its last argument by the runs that must do without a display.
// QT_QPA_PLATFORM belongs with the two display names because Qt picks its platform plugin from it:
// a value such as offscreen lets a Qt application start with no display, which would hide that
// --help had started one.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST(ProgramOptions, HelpAndVersionNeedNoDisplay) {
  TempDir dir;
  const struct {
    const char* program;
    const char* name;
    const char* usage;
  } programs[] = {
      {INKFLIP_PATH, "inkflip", "Usage: inkflip PARAMETER_FILE\n"},
      {SNAPREEL_PATH, "snapreel", "Usage: snapreel [--source SOURCE] [SETTINGS_FILE]\n"}};
  for (const auto& p : programs) {
    for (const char* option : {"--help", "-h"}) {
      const ProcessResult help = runProcess({p.program, option}, dir.path(), "", kNoDisplay);
      EXPECT_EQ(help.exitStatus, 0) << p.name << option << help.err;
      // Searching backwards from position 0 can match only at the very start, so a single
      // character printed before the usage line fails this.
      EXPECT_EQ(help.out.rfind(p.usage, 0), 0u) << help.out;
      EXPECT_NE(help.out.find(std::string("See ") + p.name + "(1)."), std::string::npos);
      EXPECT_EQ(help.err, "");
    }
    const ProcessResult version = runProcess({p.program, "--version"}, dir.path(), "", kNoDisplay);
    EXPECT_EQ(version.exitStatus, 0) << p.name;
    // Compared whole, so the version line must be all that goes to standard output.
    EXPECT_EQ(version.out, std::string(p.name) + " (BALMOT) " + BALMOT_PROJECT_VERSION + "\n");
  }
}

// Output that cannot be written (a full disk) is an error, said on standard
// error, with status 1.
TEST(ProgramOptions, OutputThatCannotBeWrittenEndsWithStatusOne) {
  TempDir dir;
  // inkflip's usage text, for no argument or for two, goes to standard output and so is tried
  // here. snapreel's goes to standard error, and snapreel alone is no usage case, since it then
  // reads its default settings file.
  const std::vector<std::vector<std::string>> commands = {
      {INKFLIP_PATH, "--help"},    {INKFLIP_PATH, "-h"},
      {INKFLIP_PATH, "--version"}, {INKFLIP_PATH},
      {INKFLIP_PATH, "a", "b"},    {SNAPREEL_PATH, "--help"},
      {SNAPREEL_PATH, "--version"}};
  for (const std::vector<std::string>& command : commands) {
    // The last "sh" becomes $0, so that "$@" is the whole command. exec puts the program in the
    // shell's place, and the status is the program's own. Only standard output goes to /dev/full,
    // where writes fail with ENOSPC; since short output sits in a buffer, the failure may show
    // only when that is flushed.
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    const ProcessResult r = runProcess(argv, dir.path(), "", kNoDisplay);
    const std::string what = command.size() > 1 ? command[1] : "(usage)";
    EXPECT_EQ(r.exitStatus, 1) << what;
    EXPECT_NE(r.err.find("can not write its standard output: No space left on device"),
              std::string::npos)
        << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("\n\n ", 0), 0u) << r.err;
  }
}

TEST(ProgramOptions, SnapreelReadsTheSettingsFileItIsGiven) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("stand-in-camera-0").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  for (int k = 0; k < 3; ++k) {
    // cv::Mat takes rows before columns: 12 by 16 here is frameHeight 12 and frameWidth 16 in the
    // settings. The files are 0000.png to 0002.png.
    ASSERT_TRUE(cv::imwrite(dir.file("stand-in-camera-0/000" + std::to_string(k) + ".png"),
                            cv::Mat(12, 16, CV_8UC3, cv::Scalar(k, 1, 2))));
  }
  // Frames 1 to 2 without padding are saved as out/f1.png and out/f2.png, relative to the
  // directory the program runs in. That directory has to be there before the run.
  balmot_test::writeTextFile(dir.file("mine.txt"),
                             "C\ncameraIndex = 0\nframeWidth = 16\nframeHeight = 12\n"
                             "warmUpFrames = 0\nR\ndisplay = 0\nwaitMs = 1\nsave = 1\n"
                             "imagePath = out/\nimageBaseName = f\nimageFormat = png\n"
                             "firstFrame = 1\nlastFrame = 2\nzeroPadding = 0\n"
                             "maxZeroPaddedIndex = 1\n");
  const ProcessResult given = runProcess({SNAPREEL_STANDIN_PATH, "mine.txt"}, dir.path());
  EXPECT_EQ(given.exitStatus, 0) << given.err;
  // The last frame's file shows that the run got to its end.
  EXPECT_TRUE(balmot_test::fileExists(dir.file("out/f2.png")));
  // Without one it still reads Settings_Snapreel.txt, and names it when missing.
  const ProcessResult none = runProcess({SNAPREEL_STANDIN_PATH}, dir.path());
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.err.find("Settings_Snapreel.txt"), std::string::npos) << none.err;
  // --source and the settings file in either order.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{SNAPREEL_STANDIN_PATH, "--source", "f.png", "mine.txt"},
        std::vector<std::string>{SNAPREEL_STANDIN_PATH, "mine.txt", "--source", "f.png"}}) {
    ASSERT_TRUE(cv::imwrite(dir.file("f.png"), cv::Mat(12, 16, CV_8UC3, cv::Scalar(9, 1, 2))));
    (void)runProcess({"sh", "-c", "rm -f out/*"}, dir.path());
    const ProcessResult source = runProcess(argv, dir.path());
    EXPECT_EQ(source.exitStatus, 1) << argv[2] << source.err;  // one frame of the two
    EXPECT_NE(source.err.find("The source f.png ended after 1 frames"), std::string::npos)
        << source.err;
    // out is emptied before each run, so this f1.png can't be left from an earlier one. The frame
    // saved before the source ended is kept although the status is 1.
    EXPECT_TRUE(balmot_test::fileExists(dir.file("out/f1.png"))) << argv[2];
  }
  // What is not [--source SOURCE] [SETTINGS_FILE] gets the usage line.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{SNAPREEL_STANDIN_PATH, "a", "b"},
        std::vector<std::string>{SNAPREEL_STANDIN_PATH, "--source"},
        std::vector<std::string>{SNAPREEL_STANDIN_PATH, "mine.txt", "--source"},
        std::vector<std::string>{SNAPREEL_STANDIN_PATH, "--source", "a", "--source", "b"},
        std::vector<std::string>{SNAPREEL_STANDIN_PATH, "--source", "a", "mine.txt", "b"}}) {
    const ProcessResult refused = runProcess(argv, dir.path());
    EXPECT_EQ(refused.exitStatus, 1) << argv.size();
    // The whole of standard error is compared: an attempt to open "a" as settings or source that
    // left a message of its own would fail here.
    EXPECT_EQ(refused.err,
              "\n\n Usage: snapreel [--source SOURCE] [SETTINGS_FILE] (snapreel --help says "
              "more) \n\n")
        << argv.size();
  }
}

TEST(ProgramOptions, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"inkflip", "snapreel"}) {
    const std::string path = std::string(BALMOT_MAN_DIR) + "/" + page + ".1";
    ASSERT_TRUE(balmot_test::fileExists(path)) << path;
    // -ww turns on groff's warnings and -z drops the formatted page. A warning alone leaves the
    // status at 0, so the empty standard error below is what proves there was none.
    const ProcessResult r = runProcess({"groff", "-man", "-ww", "-z", path}, "");
    EXPECT_EQ(r.exitStatus, 0) << page;
    EXPECT_EQ(r.err, "") << page;
    const std::string text = balmot_test::readTextFile(path);
    // The page carries the version in its own text, so a change of the project's version must be
    // made in both manual pages too.
    EXPECT_NE(text.find(std::string("\"BALMOT ") + BALMOT_PROJECT_VERSION + "\""),
              std::string::npos);
  }
}

}  // namespace
