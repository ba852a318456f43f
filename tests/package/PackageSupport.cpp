/*
 * Runs child processes to their end and hands back what they printed as plain strings. RunShell
 * passes its script on to RunProgram, which does the process work and reports through TRun, while
 * Capture and FlagWords take printed text apart.
 */
#include "PackageSupport.h"

#include <QProcess>
#include <QRegularExpression>

namespace package_test {

TRunOptions Options(int timeoutMs, const QProcessEnvironment& environment, const QString& workingDirectory,
                    bool separateErrors) {
  TRunOptions options;
  options.TimeoutMs = timeoutMs;
  options.Environment = environment;
  options.WorkingDirectory = workingDirectory;
  options.SeparateErrors = separateErrors;
  return options;
}

TRun RunProgram(const QString& program, const QStringList& args, const TRunOptions& options) {
  QProcess process;
  process.setProcessEnvironment(options.Environment);
  if (!options.WorkingDirectory.isEmpty()) process.setWorkingDirectory(options.WorkingDirectory);
  process.setProcessChannelMode(options.SeparateErrors ? QProcess::SeparateChannels : QProcess::MergedChannels);
  process.start(program, args);
  TRun run;
  // A program that did not start, overran TimeoutMs or crashed leaves Finished false, so Ok()
  // fails whatever ExitCode holds.
  run.Finished = process.waitForFinished(options.TimeoutMs) && process.exitStatus() == QProcess::NormalExit;
  if (!run.Finished) {
    // After a timeout the child still runs: it is killed and given up to five seconds to end
    // before its output is collected.
    process.kill();
    process.waitForFinished(5000);
  }
  run.ExitCode = process.exitCode();
  run.Output = process.readAllStandardOutput().toStdString();
  run.Errors = process.readAllStandardError().toStdString();
  return run;
}

TRun RunShell(const std::string& script, const TRunOptions& options) {
  // With -e the first failing command ends the script and gives the run its exit code.
  return RunProgram("/bin/sh", {"-ec", QString::fromStdString(script)}, options);
}

std::string Capture(const std::string& text, const char* pattern) {
  // ^ and $ match at every line here: "^port (\d+)$" takes 4711 out of "ready\nport 4711\n".
  const QRegularExpressionMatch match =
      QRegularExpression(pattern, QRegularExpression::MultilineOption).match(QString::fromStdString(text));
  return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

QStringList FlagWords(const QString& flags) { return flags.split(' ', Qt::SkipEmptyParts); }

QProcessEnvironment HostEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
  return environment;
}

}  // namespace package_test
