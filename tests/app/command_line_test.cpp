// The program's own options: the parser's table, and the built program asked
// for its version, its usage and a wrong option with no display at all (an
// unknown platform plugin would stop it if it got as far as starting Qt).

#include "app/CommandLine.h"
#include "cli/OptionTable.h"
#include "core/ProgramVersion.h"

#include "support/QtEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace zd {
namespace {

using Action = CommandLine::Action;

// Table-driven: the arguments come without the program's own name, as the empty case shows. An
// unflagged first argument becomes the address.
TEST(CommandLine, ParsesOptionsAndTheAddress) {
    // minimized and configFile have defaults, so a case about neither can leave them out.
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string address;
        bool minimized = false;
        // nullopt means no --config was given at all. "--config=" with nothing after it is a usage
        // error, not an empty file name.
        std::optional<std::string> configFile = std::nullopt;
    } cases[] = {
        {{}, Action::openWindow, ""},
        {{"http://site/sort/c1/1.html"}, Action::openWindow, "http://site/sort/c1/1.html"},
        {{""}, Action::openWindow, ""},
        {{"--version"}, Action::printVersion, ""},
        {{"-V"}, Action::printVersion, ""},
        {{"--help"}, Action::printHelp, ""},
        {{"http://a/", "-h"}, Action::printHelp, ""},
        {{"--", "-odd-address"}, Action::openWindow, "-odd-address"},
        {{"-"}, Action::openWindow, "-"},
        {{"--bogus"}, Action::usageError, ""},
        {{"-platform", "offscreen"}, Action::usageError, ""},
        {{"http://a/", "http://b/"}, Action::usageError, ""},
        {{"--minimized", "http://a/"}, Action::openWindow, "http://a/", true},
        {{"--config", "my.conf", "--minimized"}, Action::openWindow, "", true, "my.conf"},
        {{"--config=my.conf", "http://a/"}, Action::openWindow, "http://a/", false, "my.conf"},
        // The file is the option's value, even when it reads like an address or an option.
        {{"--config", "--minimized"}, Action::openWindow, "", false, "--minimized"},
        {{"--config"}, Action::usageError, ""},
        {{"--config="}, Action::usageError, ""},
        {{"--minimized", "--config", "c", "http://a/", "http://b/"}, Action::usageError, ""},
    };
    for (const Case& c : cases) {
        const CommandLine parsed = parseCommandLine(c.arguments);
        // Failures are labelled by the first argument only, or "(none)" when there are no
        // arguments. Cases that share a first argument, such as the --config ones, are told apart
        // by the values that differ.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(parsed.action, c.action) << shown;
        EXPECT_EQ(parsed.address, c.address) << shown;
        // An error text must be present for usageError and absent for every other action.
        EXPECT_EQ(parsed.error.empty(), c.action != Action::usageError) << shown;
        // For the other actions the parser's minimized and configFile are not compared. For
        // example, the last case ticks --minimized but expects a usage error, so its flag goes
        // unchecked.
        if (c.action == Action::openWindow) {
            EXPECT_EQ(parsed.minimized, c.minimized) << shown;
            EXPECT_EQ(parsed.configFile, c.configFile) << shown;
        }
    }
}

// exitCode keeps -1 when the program did not finish normally, so a hang or crash fails the
// exit-code checks and leaves out and err empty.
struct ProgramRun {
    int exitCode = -1;
    QString out, err;
};

// Starts the built program at the path compiled in as ZD_PROGRAM. The platform and display
// variables are changed only in the child's environment, not in this test's.
ProgramRun runProgram(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZD_PROGRAM), arguments);
    ProgramRun run;
    // Waits up to 60 s. On a timeout or a crash it returns before reading any output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Both streams are read whole after exit and compared exactly below, trailing newlines
    // included.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(CommandLine, TheProgramAnswersAboutItselfWithoutStartingQt) {
    const ProgramRun version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The exact text pins the shared versionText(), and the prefix check pins the program name it
    // begins with.
    EXPECT_EQ(version.out, QString::fromStdString(versionText()));
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("zarvo-dl ")));
    EXPECT_EQ(version.err, QString());

    const ProgramRun help = runProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, QString::fromStdString(windowUsageText()));
    EXPECT_TRUE(help.out.contains(QStringLiteral("[ADDRESS]")));
    EXPECT_EQ(help.err, QString());

    const ProgramRun wrong = runProgram({QStringLiteral("--bogus")});
    // A wrong option exits with 2, writes nothing to stdout, and puts a one-line message naming
    // the option on stderr, followed by the same usage text that --help prints.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, QString());
    EXPECT_EQ(wrong.err,
              QStringLiteral("zarvo-dl: unknown option '--bogus'\n") + QString::fromStdString(windowUsageText()));
}

} // namespace
} // namespace zd
