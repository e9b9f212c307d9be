/*
 * Checks how QtStart_Program starts another program, waits for it and reports its end, using small
 * scripted programs placed in a temporary folder. Program() puts a script under a file name the
 * platform can run, Start_Program returns a Program_End, and the tests compare that with what the
 * script left in the file "ran". A program that cannot be started is reported by an Error
 * exception, which Error_Of turns into text that can be searched.
 */
#include "common/Errors.h"
#include "common/FileIo.h"
#include "shell/QtStart_Program.h"
#include "support/FakeProgram.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QtTest>
#include <chrono>
#include <string>

using namespace lumarsel;
using lumarsel::test::Read_Text;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;
using namespace lumarsel::test;

namespace {

std::filesystem::path Program(const TempDir& dir, const std::string& name,
                              const std::string& script) {
    return Place_Fake_Program(dir.path() / Executable_Name(name), script);
}

// An empty result means that the action ended without an Error; an exception of another type is
// not caught here and goes on to the caller.
std::string Error_Of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

} // namespace

class ExternalProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutAShellAndWaitsForTheEnd() {
        TempDir dir;
        // Started in its own folder; the arguments are passed as they are,
        // none of them expanded by a shell.
        const auto program = Program(dir, "Ethernet Update", "sleep 300\narguments ran\n");
        QtStart_Program launcher;
        const Program_End end =
            launcher.Start_Program(program, {"one", "two words", "$HOME"}, false);
        // The script sleeps before it writes, so the file can be read right here if the call has
        // waited for the end.
        QCOMPARE(Read_Text(dir / "ran"), std::string("one|two words|$HOME|"));
        QVERIFY(end.Succeeded());
        launcher.Start_Program(program, {""}, true);
        QCOMPARE(Read_Text(dir / "ran"), std::string("|")); // one empty argument
    }

    void tellsHowTheProgramEnded() {
        TempDir dir;
        QtStart_Program launcher;
        const Program_End failed =
            launcher.Start_Program(Program(dir, "fails", "exit 3\n"), {}, false);
        QCOMPARE(failed.How, Program_End::Kind::Exited);
        QCOMPARE(failed.Exit_Code, 3);
        QVERIFY(!failed.Succeeded());
        const Program_End killed =
            launcher.Start_Program(Program(dir, "killed", "crash\n"), {}, false);
        QCOMPARE(killed.How, Program_End::Kind::Crashed);
        QVERIFY(!killed.Succeeded());
    }

    void leavesAProgramRunningAfterTheWaitLimit() {
        TempDir dir;
        const auto program = Program(dir, "slow", "sleep 1000\nwrite ran done\n");
        // The limit of 100 ms is far below the script's sleep, so the call has to return before
        // "ran" is written.
        QtStart_Program launcher(std::chrono::milliseconds(100));
        QCOMPARE(launcher.Start_Program(program, {}, false).How, Program_End::Kind::Still_Running);
        QVERIFY(!std::filesystem::exists(dir / "ran"));
        // The file can still appear if the program was left alive when the call gave up waiting.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir / "ran"), 5000);
    }

    void missingOrNonExecutableProgramsAreErrorsNamingThePath() {
        TempDir dir;
        QtStart_Program launcher;
        const auto missing = dir.path() / Executable_Name("Ethernet_Update");
        const std::string why_missing =
            Error_Of([&] { launcher.Start_Program(missing, {}, false); });
        QVERIFY2(why_missing.find(Path_Text(missing)) != std::string::npos, why_missing.c_str());
        QVERIFY2(why_missing.find(No_Such_Program_Reason) != std::string::npos,
                 why_missing.c_str());

        const auto plain = dir.path() / Executable_Name("plain");
        // This file exists but holds plain text, so the message has to give the other reason.
        Write_Text(plain, "no program");
        const std::string why_plain = Error_Of([&] { launcher.Start_Program(plain, {}, false); });
        QVERIFY2(why_plain.find(Path_Text(plain)) != std::string::npos, why_plain.c_str());
        QVERIFY2(why_plain.find(Cannot_Run_Reason) != std::string::npos, why_plain.c_str());
    }
};

// A QCoreApplication is enough here: processes are started but no window is shown, so the test
// needs no display.
QTEST_GUILESS_MAIN(ExternalProgramsTest)
#include "ExternalPrograms_test.moc"
