// Installing a staged update: the swap script for each bundle shape byte for
// byte, the refusals before anything is written, and on this system the
// runner started as a real process with the arguments it accepts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "update/update_application.h"
#include "update/update_runner.h"

namespace vantrel::update {
namespace update_application_test {

// Builds an install folder and a staged update in a temporary directory, then checks what
// installing does with them. The UpdateSystem is filled by hand with the windows flag set, so the
// script branch runs on a POSIX host, and its start function only records the call. Swap tests
// compare the written script with stored texts, or check that a refusal leaves neither a script
// nor a change in the install folder. The last test puts in the real start function, lets a shell
// script note its arguments and feeds those to the runner.
void put(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray slurp(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists one level only, hidden entries included and sorted by name, so a leftover probe file in
// the install folder would show up.
QStringList tree(const QString& root) {
  QStringList out;
  QDir dir(root);
  for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
    out << e.fileName();
  }
  return out;
}

// The members are public because the case tables hold lambdas that take the fixture by reference;
// a derived test class may not reach protected members through a reference to its base.
class UpdateApplication : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    stage_ = root_.filePath("data/updates/stage/0.3.9");
    install_ = root_.filePath("install");
    put(install_ + "/Vantrel.exe", "old");
    system_.windows = true;
    system_.executable = install_ + "/Vantrel.exe";
    system_.current_version = "0.1.0";
    system_.data_folder = root_.filePath("data");
    system_.updates_folder = root_.filePath("data/updates");
    system_.version_file = root_.filePath("data/installed_version.txt");
    // Records a start as one line, the program, its arguments and "@" with the working folder, and
    // reports success without running anything.
    system_.start = [this](const QString& program, const QStringList& args, const QString& folder) {
      started_ << program + " " + args.join(' ') + " @" + folder;
      return true;
    };
  }
  QString script_path() const { return system_.updates_folder + "/apply_update_0.3.9.cmd"; }
  // The script with the temporary root written as @ROOT@.
  QByteArray script() const { return slurp(script_path()).replace(root_.path().toUtf8(), "@ROOT@"); }
  QByteArray golden(const char* name) const {
    return slurp(QStringLiteral(VANTREL_TEST_DATA_DIR "/update/") + name);
  }
  // Goes straight to the swap step, past the choice that apply_update_and_restart makes between
  // swap and runner.
  Result<bool> swap() { return _launch_exe_swapper(stage_, "0.3.9", system_); }
  void manifest(const QByteArray& json) { put(stage_ + "/bundle_manifest.json", json); }

  QTemporaryDir root_;
  QString stage_;
  QString install_;
  UpdateSystem system_;
  QStringList started_;
};

TEST_F(UpdateApplication, SwapScriptsForEachBundleShape) {
  struct Case {
    const char* golden;
    std::function<void(UpdateApplication&)> build;
  };
  const std::vector<Case> cases = {
      {"swap_single_exe.cmd", [](UpdateApplication& t) { put(t.stage_ + "/update.exe", "new"); }},
      {"swap_exe_folder.cmd",
       [](UpdateApplication& t) {
         // An archive's one top folder holding the bundle.
         put(t.stage_ + "/Vantrel-0.3.9/exe_folder/Vantrel.exe", "new");
         put(t.stage_ + "/Vantrel-0.3.9/exe_folder/_internal/lib.dll");
       }},
      {"swap_incremental.cmd",
       [](UpdateApplication& t) {
         put(t.stage_ + "/exe_folder/Vantrel.exe", "new");
         // The mode is accepted despite its spaces and capital letter. from_version equals the
         // installed 0.1.0; any other value is refused, as the next test shows.
         t.manifest(R"({"update_mode":" Incremental ","from_version":"0.1.0"})");
       }},
      {"swap_data_folder.cmd",
       [](UpdateApplication& t) {
         put(t.stage_ + "/Vantrel.exe", "new");
         put(t.stage_ + "/readme.txt");
         put(t.stage_ + "/data_folder/themes/gold.json");
       }},
      {"swap_deleted_files.cmd",
       [](UpdateApplication& t) {
         put(t.stage_ + "/exe_folder/Vantrel.exe", "new");
         // The manifest starts with a UTF-8 byte order mark, which must not break the parsing. It
         // names no from_version, and with a null require_exact_from_version the incremental mode
         // is accepted all the same. One entry to delete has spaces around it.
         t.manifest("\xEF\xBB\xBF{\"update_mode\":\"incremental\",\"require_exact_from_version\":null,"
                    "\"deleted_files\":[\"_internal/old.dll\",\" plugins/x.pyd \"]}");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // The stage and the script both lie below data, so this clears what the previous case left and
    // keeps the install folder.
    QDir(root_.filePath("data")).removeRecursively();
    c.build(*this);
    const Result<bool> started = swap();
    // ok tells that the script was written and data whether a process was started, so the two can
    // differ.
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_FALSE(started.data);  // no command interpreter here
    const QByteArray text = script();
    EXPECT_EQ(text.toStdString(), golden(c.golden).toStdString());
    // Equal counts mean that every line feed has a carriage return before it, so the script has
    // Windows line ends throughout.
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
    EXPECT_EQ(tree(install_), QStringList{"Vantrel.exe"});  // the write test left nothing
  }
}

TEST_F(UpdateApplication, RefusalsComeBeforeAnythingIsWritten) {
  struct Case {
    const char* manifest;  // nullptr: none
    bool staged_exe;
    const char* error;
  };
  // In the raw strings a doubled backslash is JSON for a single one. Messages show an entry with
  // forward slashes turned into backslashes, so a/../../x is named as a\..\..\x. One bad entry
  // refuses the whole bundle, even after a good one such as ok.dll.
  const std::vector<Case> cases = {
      {"{nope", true, "Invalid update bundle manifest: "},
      {R"({"update_mode":"delta"})", true, "Unsupported update bundle mode: delta"},
      {R"({"update_mode":"incremental","from_version":"0.0.9"})", true,
       "This incremental update requires Vantrel 0.0.9, but 0.1.0 is installed. Download and run the full "
       "Vantrel Setup instead."},
      {R"({"update_mode":"incremental","from_version":" "})", true,
       "This incremental update requires Vantrel (unknown), but 0.1.0 is installed. Download and run the full "
       "Vantrel Setup instead."},
      {R"({"deleted_files":["..\\x"]})", true, "Unsafe deleted_files entry in update bundle: '..\\x'"},
      {R"({"deleted_files":["a/../../x"]})", true, "Unsafe deleted_files entry in update bundle: 'a\\..\\..\\x'"},
      {R"({"deleted_files":["C:\\x"]})", true, "Unsafe deleted_files entry in update bundle: 'C:\\x'"},
      {R"({"deleted_files":["ok.dll", "a\"&calc"]})", true,
       "Unsafe deleted_files entry in update bundle: 'a\"&calc'"},
      {R"({"deleted_files":[""]})", true, "Unsafe deleted_files entry in update bundle: ''"},
      // Names `del` would take as the whole install folder or many files.
      {R"({"deleted_files":["*"]})", true, "Unsafe deleted_files entry in update bundle: '*'"},
      {R"({"deleted_files":["."]})", true, "Unsafe deleted_files entry in update bundle: '.'"},
      {R"({"deleted_files":["sub\\."]})", true, "Unsafe deleted_files entry in update bundle: 'sub\\.'"},
      {R"({"deleted_files":["_internal/*.dll"]})", true,
       "Unsafe deleted_files entry in update bundle: '_internal\\*.dll'"},
      {R"({"deleted_files":["Vantrel.ex?"]})", true, "Unsafe deleted_files entry in update bundle: 'Vantrel.ex?'"},
      {R"({"deleted_files":["..."]})", true, "Unsafe deleted_files entry in update bundle: '...'"},
      {R"({"deleted_files":["sub/.. /x"]})", true, "Unsafe deleted_files entry in update bundle: 'sub\\.. \\x'"},
      {R"({"deleted_files":["old.dll."]})", true, "Unsafe deleted_files entry in update bundle: 'old.dll.'"},
      {R"({"deleted_files":["sub//x"]})", true, "Unsafe deleted_files entry in update bundle: 'sub\\\\x'"},
      {R"({"deleted_files":["sub/"]})", true, "Unsafe deleted_files entry in update bundle: 'sub\\'"},
      {R"({"deleted_files":["x.dll:zone"]})", true, "Unsafe deleted_files entry in update bundle: 'x.dll:zone'"},
      {nullptr, false, "Staged EXE not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    QDir(root_.filePath("data")).removeRecursively();
    if (c.manifest) manifest(c.manifest);
    if (c.staged_exe) put(stage_ + "/update.exe", "new");
    // Gives the stage a file in every case, so the last row has a stage that exists but holds no
    // executable.
    put(stage_ + "/notes.txt");
    const Result<bool> refused = swap();
    ASSERT_FALSE(refused.ok);
    // rfind with position 0 tests for a prefix, so text that follows, such as a parser's own
    // words, is left open.
    EXPECT_EQ(refused.error.rfind(c.error, 0), 0u) << refused.error;
    EXPECT_FALSE(QFileInfo::exists(script_path()));
    EXPECT_EQ(tree(install_), QStringList{"Vantrel.exe"});
  }

  // A path the script could not hold as it is.
  QDir(root_.filePath("data")).removeRecursively();
  put(stage_ + "/update.exe");
  // Percent and exclamation marks have a meaning of their own in a cmd script. Such a path is
  // refused and not escaped.
  system_.data_folder = root_.filePath("da%ta!");
  const Result<bool> odd = swap();
  ASSERT_FALSE(odd.ok);
  EXPECT_EQ(odd.error, "Cannot write the update script for: " + system_.data_folder.toStdString());
  EXPECT_FALSE(QFileInfo::exists(script_path()));
  // Each block below spoils one setting and puts it back, since the next refusal is reached only
  // when the others are valid.
  system_.data_folder = root_.filePath("data");

  system_.executable.clear();
  EXPECT_EQ(swap().error, "Cannot determine target EXE (not running frozen)");
  system_.executable = install_ + "/Vantrel.exe";

  // An install folder that takes no writes (root writes through mode bits,
  // so the probe's own name is taken by a folder too).
  QFile::setPermissions(install_, QFile::ReadOwner | QFile::ExeOwner);
  if (geteuid() == 0) QDir().mkpath(install_ + "/__update_write_test.tmp");
  const Result<bool> locked = swap();
  // The rights come back before the first assertion, so a failure cannot leave a folder that the
  // temporary directory is unable to remove.
  QFile::setPermissions(install_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(install_ + "/__update_write_test.tmp").removeRecursively();
  ASSERT_FALSE(locked.ok);
  EXPECT_EQ(locked.error, "Cannot write to install folder: " + install_.toStdString() +
                              ". Run the app as Administrator or reinstall to a per-user folder.");
  EXPECT_FALSE(QFileInfo::exists(script_path()));

  // Comes last and is not undone, as every swap after it would be refused.
  system_.windows = false;
  EXPECT_EQ(swap().error, "EXE update is only supported on Windows");
}

TEST_F(UpdateApplication, WindowsChoosesTheSwapForAnExecutablePayload) {
  UpdateInfo info;
  info.latest_version = "0.3.9";
  info.package_url = "https://example.test/p.zip";
  put(stage_ + "/pkg/exe_folder/Vantrel.exe", "new");
  ASSERT_TRUE(apply_update_and_restart(stage_, info, system_).ok);
  EXPECT_TRUE(QFileInfo::exists(script_path()));
  // The swap branch writes its script on this host but does not call the recorded start function.
  EXPECT_TRUE(started_.isEmpty());

  // No executable in the stage: the runner, with the stage inside the one folder.
  QDir(stage_).removeRecursively();
  // Removed so that the check at the end can tell that the runner path writes no script.
  QFile::remove(script_path());
  put(stage_ + "/pkg/docs/readme.txt");
  const Result<bool> ran = apply_update_and_restart(stage_, info, system_);
  ASSERT_TRUE(ran.ok) << ran.error;
  EXPECT_TRUE(ran.data);
  // The runner gets the source folder, the target folder and the version, and starts in the
  // install folder. The source is pkg and not the stage, because a stage with a single folder is
  // unwrapped.
  EXPECT_EQ(started_, QStringList{install_ + "/Vantrel.exe --apply-update " + stage_ + "/pkg " + install_ +
                                  " 0.3.9 @" + install_});
  EXPECT_FALSE(QFileInfo::exists(script_path()));
}

TEST_F(UpdateApplication, HereTheRunnerStartsWithArgumentsItAccepts) {
  const UpdateSystem real = current_update_system();
  EXPECT_FALSE(real.windows);
  system_.windows = false;
  // Only the start function is taken from the real system; all paths stay inside the temporary
  // directory.
  system_.start = real.start;
  // A stand-in for the program: it notes the arguments it was started with.
  const QString standin = install_ + "/vantrel";
  // Writes one argument per line to a temporary name and then renames it. The awaited file thus
  // appears complete, and the test cannot read half of it.
  put(standin, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
  QFile::setPermissions(standin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  system_.executable = standin;
  put(stage_ + "/Vantrel-0.3.9/exe_folder/vantrel", "new program");
  put(stage_ + "/Vantrel-0.3.9/exe_folder/core/release.json", "{}");

  UpdateInfo info;
  info.latest_version = "0.3.9";
  info.package_url = "https://example.test/p.zip";
  info.kind = "zip";
  const Result<bool> started = apply_update_and_restart(stage_, info, system_);
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_TRUE(started.data);
  // The started program is a separate process, so its file may appear some time after the call
  // returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(standin + ".args"); }, 20000));
  const QStringList args = QString::fromUtf8(slurp(standin + ".args")).split('\n', Qt::SkipEmptyParts);
  const QString exe_folder = stage_ + "/Vantrel-0.3.9/exe_folder";
  EXPECT_EQ(args, (QStringList{"--apply-update", exe_folder, install_, "0.3.9"}));

  // What the runner makes of exactly those arguments.
  RunnerOptions quick;
  // One attempt and an empty pause keep the runner from waiting, and the program path leads
  // nowhere, so an OK result cannot depend on that program starting.
  quick.attempts = 1;
  quick.pause = [](int, int) {};
  quick.program = root_.filePath("no-such-program");
  QFile::remove(standin + ".args");
  EXPECT_EQ(run_from_cli(args, quick), RUNNER_EXIT_OK);
  EXPECT_EQ(slurp(install_ + "/vantrel"), "new program");
  EXPECT_EQ(slurp(install_ + "/core/release.json"), "{}");

  // A package of kind exe has no installer here.
  info.kind = "exe";
  // The package kind decides here: the stage still holds the folder that was accepted as a zip
  // above.
  EXPECT_EQ(apply_update_and_restart(stage_, info, system_).error, "EXE update is only supported on Windows");

  // Nor does a Windows bundle's data folder or removal list.
  info.kind = "zip";
  QDir(stage_).removeRecursively();
  put(stage_ + "/exe_folder/vantrel", "new");
  put(stage_ + "/data_folder/x.json");
  EXPECT_FALSE(apply_update_and_restart(stage_, info, system_).ok);
  // With the data folder gone, the refusal that follows can come only from the removal list.
  QDir(stage_ + "/data_folder").removeRecursively();
  manifest(R"({"deleted_files":["old.so"]})");
  EXPECT_FALSE(apply_update_and_restart(stage_, info, system_).ok);
  QTest::qWait(300);
  EXPECT_FALSE(QFileInfo::exists(standin + ".args"));
}

}  // namespace update_application_test
}  // namespace vantrel::update
