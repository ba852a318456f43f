// The package as a host developer meets it: the library built alone without any test
// package, and an install prefix that was moved after `cmake --install`, found through
// CMake and through pkg-config by a small C host fed by the installed server.
#include <gtest/gtest.h>

#include <string>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "PackageSupport.h"
#include "TestSupport.h"

namespace {

using package_test::Capture;
using package_test::FlagWords;
using package_test::HostEnvironment;
using package_test::Options;
using package_test::RunProgram;
using package_test::TRun;

// The build tree installed into a temporary prefix, which is then moved elsewhere.
class InstalledPackage : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    const QString staging = root_.filePath("staging");
    const TRun install = RunProgram(VQ_CMAKE, {"--install", VQ_BUILD_DIR, "--prefix", staging});
    ASSERT_TRUE(install.Ok()) << install.Output;
    prefix_ = root_.filePath("moved");
    ASSERT_TRUE(QDir().rename(staging, prefix_));
  }

  void TearDown() override {
    if (server_.state() == QProcess::NotRunning) return;
    server_.kill();
    server_.waitForFinished(5000);
  }

  // Starts the installed server on a free port; its address, or empty.
  std::string StartServer() {
    server_.start(prefix_ + "/bin/velqor-alert-server", {"--port", "0", "--alerts-per-second", "20"});
    if (!server_.waitForStarted(5000)) return {};
    if (!test_support::WaitUntil([&] { return server_.canReadLine(); }, 10000)) return {};
    const std::string port = Capture(server_.readLine().toStdString(), "^port (\\d+)$");
    return port.empty() ? std::string() : "127.0.0.1:" + port;
  }

  // Runs a built consumer against the installed server; the version it printed.
  std::string RunConsumer(const QString& program) {
    const std::string address = StartServer();
    EXPECT_FALSE(address.empty()) << "the installed server did not start";
    if (address.empty()) return {};
    const TRun run = RunProgram(program, {QString::fromStdString(address)}, Options(60000, HostEnvironment()));
    EXPECT_TRUE(run.Ok()) << run.Output;
    EXPECT_FALSE(Capture(run.Output, "^alert (\\S+)$").empty()) << run.Output;
    return Capture(run.Output, "^version (\\d+\\.\\d+\\.\\d+)$");
  }

  std::string PkgConfig(const QStringList& args, TRun& run) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PKG_CONFIG_PATH", prefix_ + "/lib/pkgconfig");
    run = RunProgram("pkg-config", args, Options(10000, environment));
    return QString::fromStdString(run.Output).trimmed().toStdString();
  }

  QTemporaryDir root_;
  QString prefix_;
  QProcess server_;
};

}  // namespace

// With the tests off, the project configures with Qt Core, Gui, Widgets, Network and zlib
// alone: every package that only the tests, the benchmarks or the simulated server use is
// hidden, and the library is still part of the build.
TEST(StandaloneBuild, ConfiguresWithoutAnyTestPackage) {
  QTemporaryDir build;
  ASSERT_TRUE(build.isValid());
  QStringList args = {"-S", VQ_SOURCE_DIR, "-B", build.path(), "-G", VQ_GENERATOR,
                      "-DCMAKE_MAKE_PROGRAM=" VQ_MAKE_PROGRAM, "-DVQ_TESTS=OFF"};
  for (const char* hidden : {"Qt6Test", "GTest", "GIF", "benchmark", "X11"})
    args << QString("-DCMAKE_DISABLE_FIND_PACKAGE_%1=ON").arg(hidden);
  const TRun configure = RunProgram(VQ_CMAKE, args);
  ASSERT_TRUE(configure.Ok()) << configure.Output;

  const TRun targets = RunProgram(VQ_CMAKE, {"--build", build.path(), "--target", "help"});
  ASSERT_TRUE(targets.Ok()) << targets.Output;
  EXPECT_NE(targets.Output.find("velqor_alerts"), std::string::npos) << targets.Output;
  EXPECT_EQ(targets.Output.find("velqor-alert-server"), std::string::npos) << targets.Output;
}

TEST_F(InstalledPackage, CMakeHostFindsTheMovedPackage) {
  const QString consumerBuild = root_.filePath("consumer-cmake");
  const TRun configure = RunProgram(VQ_CMAKE, {"-S", VQ_CONSUMER_DIR, "-B", consumerBuild, "-G", VQ_GENERATOR,
                                        "-DCMAKE_MAKE_PROGRAM=" VQ_MAKE_PROGRAM,
                                        "-DCMAKE_C_COMPILER=" VQ_C_COMPILER, "-DCMAKE_PREFIX_PATH=" + prefix_,
                                        "-DCMAKE_C_FLAGS=" VQ_CONSUMER_FLAGS,
                                        "-DCMAKE_EXE_LINKER_FLAGS=" VQ_CONSUMER_FLAGS});
  ASSERT_TRUE(configure.Ok()) << configure.Output;
  const std::string packageVersion = Capture(configure.Output, "velqor_alerts package version (\\S+)");
  const TRun build = RunProgram(VQ_CMAKE, {"--build", consumerBuild});
  ASSERT_TRUE(build.Ok()) << build.Output;

  const std::string headerVersion = RunConsumer(consumerBuild + "/consumer");
  EXPECT_FALSE(headerVersion.empty());
  EXPECT_EQ(headerVersion, packageVersion);
}

TEST_F(InstalledPackage, PkgConfigHostFindsTheMovedPackage) {
  const std::string pkgConfig = test_support::FindProgram("pkg-config");
  VQ_REQUIRE_PROGRAM(pkgConfig, "pkg-config");
  TRun query;
  const std::string flags = PkgConfig({"--cflags", "--libs", "velqor_alerts"}, query);
  ASSERT_TRUE(query.Ok()) << flags;
  const std::string libdir = PkgConfig({"--variable=libdir", "velqor_alerts"}, query);
  ASSERT_TRUE(query.Ok()) << libdir;
  EXPECT_EQ(QFileInfo(QString::fromStdString(libdir)).canonicalFilePath(),
            QFileInfo(prefix_ + "/lib").canonicalFilePath());

  const QString program = root_.filePath("consumer-pkg-config");
  QStringList args = FlagWords(VQ_CONSUMER_FLAGS);
  args << VQ_CONSUMER_DIR "/consumer.c" << FlagWords(QString::fromStdString(flags)) << "-ldl"
       << "-Wl,-rpath," + QString::fromStdString(libdir) << "-o" << program;
  const TRun build = RunProgram(VQ_C_COMPILER, args);
  ASSERT_TRUE(build.Ok()) << build.Output;

  const std::string packageVersion = PkgConfig({"--modversion", "velqor_alerts"}, query);
  const std::string headerVersion = RunConsumer(program);
  EXPECT_FALSE(headerVersion.empty());
  EXPECT_EQ(headerVersion, packageVersion);
}

// The installed server lists every option and takes its data folder from beside itself,
// also after the prefix moved.
TEST_F(InstalledPackage, ServerHelpListsItsOptionsAndTheMovedDataFolder) {
  const TRun help = RunProgram(prefix_ + "/bin/velqor-alert-server", {"--help"}, Options(10000));
  ASSERT_TRUE(help.Ok()) << help.Output;
  for (const char* option : {"--port", "--tunnel-port", "--data", "--alerts-per-second", "--user", "--password", "--help"})
    EXPECT_NE(help.Output.find(option), std::string::npos) << option << "\n" << help.Output;

  const std::string dataFolder = Capture(help.Output, "^Default data folder: (.*)$");
  ASSERT_FALSE(dataFolder.empty()) << help.Output;
  EXPECT_EQ(QFileInfo(QString::fromStdString(dataFolder)).canonicalFilePath(),
            QFileInfo(prefix_ + "/share/velqor_alerts/alert_server").canonicalFilePath());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(dataFolder) + "/Misc/GeneralInfo.xml").isFile());
}
