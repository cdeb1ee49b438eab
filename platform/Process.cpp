/*
 * Runs one child process from start to end while the caller waits: it starts the program, writes
 * the input, waits for the end and then reads both output pipes into the result.
 */
#include "Process.h"

#include <QProcess>
#include <QStringList>

namespace platform {

ProcessResult Process::run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input, int timeoutMs) {
    ProcessResult result;
    QStringList args;
    for (const auto& argument : arguments)
        args << QString::fromStdString(argument);

    QProcess process;
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(timeoutMs < 0 ? -1 : timeoutMs))
        return result;
    result.started = true;

    if (!input.empty())
        process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing gives the child its end of file; a program that reads standard input to the end
    // would otherwise wait until the time-out.
    process.closeWriteChannel();

    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    result.standardOutput = process.readAllStandardOutput().toStdString();
    result.standardError = process.readAllStandardError().toStdString();
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit)
        result.exitStatus = process.exitCode();
    return result;
}

} // namespace platform
