#pragma once
// What the package tests share: running a program or a shell script as a user would, and
// reading what it printed.
#include <string>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace package_test {

struct TRun {
  bool Finished = false;
  int ExitCode = -1;
  std::string Output;  // stdout, with stderr too unless they were kept apart
  std::string Errors;  // stderr when kept apart

  bool Ok() const { return Finished && ExitCode == 0; }
  // Everything it printed, for failure messages.
  std::string Printed() const { return Output + Errors; }
};

struct TRunOptions {
  int TimeoutMs = 120000;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  QString WorkingDirectory;    // empty: this process's
  bool SeparateErrors = false;  // keep stderr out of Output
};

TRunOptions Options(int timeoutMs,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    const QString& workingDirectory = {}, bool separateErrors = false);

TRun RunProgram(const QString& program, const QStringList& args, const TRunOptions& options = {});

// Runs `script` with /bin/sh -e, one command a line, as typed into a shell.
TRun RunShell(const std::string& script, const TRunOptions& options = {});

// The first capture of `pattern` in `text` (lines match separately), or empty.
std::string Capture(const std::string& text, const char* pattern);

QStringList FlagWords(const QString& flags);

// The environment of a host program: offscreen, and the suppressions that a library built
// with the sanitizers needs.
QProcessEnvironment HostEnvironment();

}  // namespace package_test
