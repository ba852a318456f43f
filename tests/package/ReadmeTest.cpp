// The README as a host developer uses it. Every code block in it is run here as a user
// would run it, or its marker says why not; the paths it names exist; and its install
// commands, its CMake and pkg-config lines, its minimal host, its menu lines and its server
// command work together against the package they install.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PackageSupport.h"
#include "ReadmeBlocks.h"
#include "TestSupport.h"

namespace {

using package_test::Capture;
using package_test::HostEnvironment;
using package_test::Options;
using package_test::RunProgram;
using package_test::RunShell;
using package_test::TRun;

// The snippets that the tests below run, by the names of their markers.
const std::set<std::string> kRunSnippets = {"layout", "install", "cmake",  "pkg-config",
                                            "my_host.c", "menu",  "server", "run"};

// What the README's commands name, and what stands in for it here.
constexpr char kReadmePrefix[] = "/opt/velqor";
constexpr char kReadmeBuildFolder[] = "build";

constexpr int kBuildTimeoutMs = 540000;
constexpr int kHostTimeoutMs = 60000;

std::string ReadmeText() {
  std::ifstream file(VQ_SOURCE_DIR "/README.md");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The block of the snippet `name`; an empty one when the README has none.
TReadmeBlock Snippet(const std::string& name) {
  for (const TReadmeBlock& block : ReadReadmeBlocks(ReadmeText()))
    if (block.Marker == "snippet: " + name) return block;
  ADD_FAILURE() << "README.md has no snippet " << name;
  return {};
}

// A source file made of a snippet: compilers name the README's lines in their messages.
std::string SourceOf(const TReadmeBlock& block) {
  return "#line " + std::to_string(block.Line) + " \"README.md\"\n" + block.Text;
}

std::string WithoutComment(const std::string& line) { return line.substr(0, line.find('#')); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// `text` with `word` replaced where it stands alone between blanks.
std::string ReplaceWord(const std::string& text, const std::string& word, const std::string& to) {
  return std::regex_replace(text, std::regex("(^|\\s)" + word + "(?=\\s|$)"), "$1" + to);
}

std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

bool WriteFile(const QString& path, const std::string& text) {
  return test_support::WriteTextFile(path.toStdString(), text);
}

// The top-level folders of the source tree (build folders left out): a word of the README
// that starts with one of them names a path of the tree.
std::set<std::string> SourceFolders() {
  std::set<std::string> folders;
  for (const QString& name : QDir(VQ_SOURCE_DIR).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (!name.startsWith("build")) folders.insert(name.toStdString());
  return folders;
}

bool NamesSourcePath(const std::string& word, const std::set<std::string>& folders) {
  const size_t slash = word.find('/');
  return slash != std::string::npos && slash > 0 && folders.count(word.substr(0, slash));
}

}  // namespace

TEST(Readme, EveryCodeBlockIsRunOrSaysWhyNot) {
  const std::string readme = ReadmeText();
  ASSERT_FALSE(readme.empty());
  std::map<std::string, int> runs;
  int marked = 0;
  for (const TReadmeBlock& block : ReadReadmeBlocks(readme)) {
    SCOPED_TRACE("README.md:" + std::to_string(block.Line) + ":\n" + block.Text);
    if (block.Marker.rfind("snippet: ", 0) == 0) {
      const std::string name = block.Marker.substr(9);
      EXPECT_TRUE(kRunSnippets.count(name)) << "no test runs a snippet named \"" << name << "\"";
      ++runs[name];
      ++marked;
    } else if (block.Marker.rfind("not run: ", 0) == 0) {
      ++marked;
    } else {
      ADD_FAILURE() << "a code block needs <!-- snippet: NAME --> (and a test that runs it) or "
                       "<!-- not run: REASON --> just above it; found \"" << block.Marker << "\"";
    }
  }
  for (const std::string& name : kRunSnippets)
    EXPECT_EQ(runs[name], 1) << "the snippet \"" << name << "\" should stand once in README.md";
  EXPECT_EQ(CountReadmeMarkers(readme), marked) << "a marker without a code block right below it";
}

TEST(Readme, NamesOnlyPathsThatExist) {
  const std::set<std::string> folders = SourceFolders();
  std::vector<std::string> paths;
  // Each line of the layout: the paths, two blanks or more, what they hold.
  for (const std::string& line : Lines(Snippet("layout").Text)) {
    const std::vector<std::string> named = Words(line.substr(0, line.find("  ")));
    paths.insert(paths.end(), named.begin(), named.end());
  }
  ASSERT_GT(paths.size(), 5u);
  for (const std::string& text : ReadmeInlineTexts(ReadmeText()))
    for (const std::string& word : Words(text))
      if (NamesSourcePath(word, folders)) paths.push_back(word);
  for (const std::string& path : paths)
    EXPECT_TRUE(QFileInfo::exists(QString(VQ_SOURCE_DIR "/") + QString::fromStdString(path))) << path;
}

namespace {

// The README's commands run from its install on: the library built and installed as it
// says, into a temporary prefix that is then moved, and the hosts it shows built against
// that prefix and run against the installed server.
class ReadmeAsWritten : public ::testing::Test {
protected:
  void SetUp() override {
    if (VQ_SANITIZED)
      GTEST_SKIP() << "the README's commands build a Release tree of their own: the plain build runs them";
    VQ_REQUIRE_PROGRAM(test_support::FindProgram("pkg-config"), "pkg-config");
    VQ_REQUIRE_PROGRAM(test_support::FindProgram("cc"), "cc");
    ASSERT_TRUE(root_.isValid());
  }

  void TearDown() override {
    if (server_.state() == QProcess::NotRunning) return;
    server_.kill();
    server_.waitForFinished(5000);
  }

  void Install() {
    const QString staging = root_.filePath("staging");
    const std::string script = ReplaceWord(ReplaceAll(Snippet("install").Text, kReadmePrefix, Quoted(staging)),
                                           kReadmeBuildFolder, Quoted(root_.filePath("build")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The machine is shared with the other tests.
    if (!environment.contains("CMAKE_BUILD_PARALLEL_LEVEL")) environment.insert("CMAKE_BUILD_PARALLEL_LEVEL", "4");
    const TRun install = RunShell(script, Options(kBuildTimeoutMs, environment, VQ_SOURCE_DIR));
    ASSERT_TRUE(install.Ok()) << install.Printed();
    prefix_ = root_.filePath("velqor");
    ASSERT_TRUE(QDir().rename(staging, prefix_)) << "the installed prefix cannot be moved";
  }

  // Starts the server by the README's command, with the prefix's bin folder on PATH, and
  // checks its first line against the one the README shows. The README's run line with the
  // port it printed.
  std::string StartServer() {
    const std::vector<std::string> lines = Lines(Snippet("server").Text);
    if (lines.size() < 2) {
      ADD_FAILURE() << "the server snippet shows a command and its first line";
      return {};
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", prefix_ + "/bin:" + environment.value("PATH"));
    server_.setProcessEnvironment(environment);
    server_.start("/bin/sh", {"-ec", QString::fromStdString("exec " + WithoutComment(lines[0]))});
    if (!server_.waitForStarted(5000) || !test_support::WaitUntil([&] { return server_.canReadLine(); }, 10000)) {
      ADD_FAILURE() << "the server did not start: " << server_.readAllStandardError().toStdString();
      return {};
    }
    const QString shown = QString::fromStdString(WithoutComment(lines[1])).trimmed();
    const QString pattern =
        "^" + QRegularExpression::escape(shown).replace(QRegularExpression("\\d+"), "(\\d+)") + "$";
    const QRegularExpressionMatch printed =
        QRegularExpression(pattern).match(QString::fromUtf8(server_.readLine()).trimmed());
    if (!printed.hasMatch()) {
      ADD_FAILURE() << "the server's first line is not like \"" << shown.toStdString() << "\"";
      return {};
    }
    const std::string samplePort = Capture(shown.toStdString(), "(\\d+)");
    return ReplaceAll(Snippet("run").Text, samplePort, printed.captured(1).toStdString());
  }

  // Builds `source` as my_host in `folder` by the README's pkg-config lines.
  void BuildWithPkgConfig(const QString& folder, const std::string& source) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteFile(folder + "/my_host.c", source));
    const std::string script = ReplaceAll(Snippet("pkg-config").Text, kReadmePrefix, Quoted(prefix_));
    const TRun build = RunShell(script, Options(kHostTimeoutMs, QProcessEnvironment::systemEnvironment(), folder));
    ASSERT_TRUE(build.Ok()) << build.Printed();
  }

  // Builds the README's minimal host by its CMake lines in a project around them; the
  // build folder.
  QString BuildWithCMake() {
    const QString source = root_.filePath("cmake-host");
    const QString build = root_.filePath("cmake-host-build");
    EXPECT_TRUE(QDir().mkpath(source));
    EXPECT_TRUE(WriteFile(source + "/my_host.c", SourceOf(Snippet("my_host.c"))));
    EXPECT_TRUE(WriteFile(source + "/CMakeLists.txt", std::string(R"(cmake_minimum_required(VERSION 3.25)
project(my_host LANGUAGES C)
find_package(PkgConfig REQUIRED)
pkg_check_modules(glib REQUIRED IMPORTED_TARGET glib-2.0)
add_executable(my_host my_host.c)
target_link_libraries(my_host PRIVATE PkgConfig::glib)
)") + Snippet("cmake").Text));
    const TRun configure = RunProgram(VQ_CMAKE, {"-S", source, "-B", build, "-G", VQ_GENERATOR,
                                                 "-DCMAKE_MAKE_PROGRAM=" VQ_MAKE_PROGRAM,
                                                 "-DCMAKE_PREFIX_PATH=" + prefix_});
    EXPECT_TRUE(configure.Ok()) << configure.Printed();
    const TRun made = RunProgram(VQ_CMAKE, {"--build", build});
    EXPECT_TRUE(made.Ok()) << made.Printed();
    return build;
  }

  QTemporaryDir root_;
  QString prefix_;
  QProcess server_;
};

// Runs the README's run line in `folder` offscreen, with no library path but the one the
// build recorded; the host prints a symbol and an alert type for each alert it got.
void ExpectHostPrintsAlerts(const QString& folder, const std::string& runLine) {
  QProcessEnvironment environment = HostEnvironment();
  environment.remove("LD_LIBRARY_PATH");
  const TRun run = RunShell(runLine, Options(kHostTimeoutMs, environment, folder, true));
  ASSERT_TRUE(run.Ok()) << run.Printed();
  const std::vector<std::string> alerts = Lines(run.Output);
  EXPECT_FALSE(alerts.empty()) << run.Printed();
  for (const std::string& alert : alerts) EXPECT_EQ(Words(alert).size(), 2u) << run.Printed();
}

// The README's menu lines inside a program that makes the window `w` they use and prints
// every custom-menu callback as "menu ID CAPTION".
std::string MenuProgram(const TReadmeBlock& menu) {
  return "#include <stdio.h>\n#include <velqor_alerts.h>\n\n"
         "static void on_menu(void) {\n"
         "  printf(\"menu %d %s\\n\", (int)VQ_GetCallbackMenuId(), VQ_GetCallbackMenuCaption());\n"
         "}\n\n"
         "int main(void) {\n"
         "  VQ_SetCustomMenuCallback(on_menu);\n"
         "  VQ_HWND w = VQ_CreateAlertWindow(0);\n"
         "  if (!w) return 1;\n" +
         SourceOf(menu) + "  VQ_ReleaseWindow(w);\n  return 0;\n}\n";
}

}  // namespace

TEST_F(ReadmeAsWritten, InstallsAndBuildsHostsThatRun) {
  ASSERT_NO_FATAL_FAILURE(Install());
  const std::string runLine = StartServer();
  ASSERT_FALSE(runLine.empty());
  {
    SCOPED_TRACE("the minimal host built by the pkg-config lines");
    const QString folder = root_.filePath("pkg-config-host");
    ASSERT_NO_FATAL_FAILURE(BuildWithPkgConfig(folder, SourceOf(Snippet("my_host.c"))));
    ExpectHostPrintsAlerts(folder, runLine);
  }
  {
    SCOPED_TRACE("the minimal host built by the CMake lines");
    const QString folder = BuildWithCMake();
    ExpectHostPrintsAlerts(folder, runLine);
  }
  {
    SCOPED_TRACE("the menu lines: the custom item is clicked by its quoted caption alone");
    const TReadmeBlock menu = Snippet("menu");
    const std::string caption = Capture(menu.Text, R"re(VQ_AddCustomMenuItem\(w, "([^"]*)")re");
    const std::string id = Capture(menu.Text, R"re(VQ_AddCustomMenuItem\(w, "[^"]*", (-?\d+)\))re");
    ASSERT_FALSE(caption.empty() || id.empty()) << menu.Text;
    const QString folder = root_.filePath("menu-host");
    ASSERT_NO_FATAL_FAILURE(BuildWithPkgConfig(folder, MenuProgram(menu)));
    const TRun run = RunProgram(folder + "/my_host", {}, Options(kHostTimeoutMs, HostEnvironment(), {}, true));
    ASSERT_TRUE(run.Ok()) << run.Printed();
    EXPECT_EQ(run.Output, "menu " + id + " " + caption + "\n") << run.Printed();
  }
}
