#include "common/Errors.h"
#include "shell/QtHttpGet.h"
#include "shell/QtStart_Program.h"
#include "shell/VersionCheck.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <QtTest>
#include <chrono>
#include <string>
#include <thread>

using namespace lumarsel;
using lumarsel::test::Loopback_Http_Server;
using lumarsel::test::Read_Text;
using lumarsel::test::TempDir;
using lumarsel::test::Write_Text;

namespace {

std::filesystem::path Script(const TempDir& dir, const std::string& name, const std::string& body,
                             bool executable = true) {
    const auto path = dir / name;
    Write_Text(path, "#!/bin/sh\n" + body);
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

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
        // Started in its own folder; the command line is split into arguments,
        // none of which a shell would expand.
        const auto program =
            Script(dir, "Ethernet Update", "sleep 0.3\nprintf '%s|' \"$@\" > ran\n");
        QtStart_Program launcher;
        launcher.Start_Program(program, "one \"two words\" $HOME", false);
        QCOMPARE(Read_Text(dir / "ran"), std::string("one|two words|$HOME|"));
        launcher.Start_Program(program, "", true);
        QCOMPARE(Read_Text(dir / "ran"), std::string("|"));
    }

    void leavesAProgramRunningAfterTheWaitLimit() {
        TempDir dir;
        const auto program = Script(dir, "slow", "sleep 1\necho done > ran\n");
        QtStart_Program launcher(std::chrono::milliseconds(100));
        launcher.Start_Program(program, "", false);
        QVERIFY(!std::filesystem::exists(dir / "ran"));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir / "ran"), 5000);
    }

    void missingOrNonExecutableProgramsAreErrorsNamingThePath() {
        TempDir dir;
        QtStart_Program launcher;
        const auto missing = dir / "Ethernet_Update";
        const std::string why_missing =
            Error_Of([&] { launcher.Start_Program(missing, "", false); });
        QVERIFY2(why_missing.find(missing.string()) != std::string::npos, why_missing.c_str());
        QVERIFY2(why_missing.find("No such file") != std::string::npos, why_missing.c_str());

        const auto plain = Script(dir, "plain", "exit 0\n", false);
        const std::string why_plain = Error_Of([&] { launcher.Start_Program(plain, "", false); });
        QVERIFY2(why_plain.find(plain.string()) != std::string::npos, why_plain.c_str());
        QVERIFY2(why_plain.find("ermission denied") != std::string::npos, why_plain.c_str());
    }

    void getSendsAPlainHttp10RequestAndReturnsTheBody() {
        Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 1.001\r\n"));
        QtHttpGet http;
        const std::string url = server.Url() + "/home/download/GetversionSW.asp?nomesw=SW40718";
        QCOMPARE(http.Get(url), std::string("VER. 1.001\r\n"));
        QVERIFY(Check_Version(http, server.Url(), "SW40718"));
        const std::string request = server.Requests().at(0);
        QVERIFY2(request.rfind("GET /home/download/GetversionSW.asp?nomesw=SW40718 HTTP/1.0\r\n",
                               0) == 0,
                 request.c_str());
        QVERIFY(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n") !=
                std::string::npos);
        QVERIFY(request.find("\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,"
                             "*/*;q=0.8\r\n") != std::string::npos);
        QVERIFY(request.find("Cookie") == std::string::npos);
    }

    void everyFailureGivesAnEmptyReply() {
        Loopback_Http_Server server;
        QtHttpGet http(std::chrono::milliseconds(300), 1024);
        // A binary body comes back as it is; it is simply not a version.
        server.Set_Answer(Loopback_Http_Server::Ok(std::string("\0\xff\x01VER", 6)));
        QCOMPARE(http.Get(server.Url() + "/v"), std::string("\0\xff\x01VER", 6));
        QVERIFY(!Check_Version(http, server.Url(), "SW40718"));
        const struct {
            const char* name;
            std::string answer;
            std::chrono::milliseconds delay;
        } cases[] = {
            {"error status", "HTTP/1.0 404 Not Found\r\n\r\nVER. 9.999", {}},
            {"server error", "HTTP/1.1 500 Internal Server Error\r\n\r\nVER. 9.999", {}},
            {"not HTTP", "VER. 9.999", {}},
            {"closed without answer", "", {}},
            {"too big", Loopback_Http_Server::Ok(std::string(4096, 'V')), {}},
            {"too slow", Loopback_Http_Server::Ok("VER. 9.999"), std::chrono::milliseconds(1500)},
        };
        for (const auto& c : cases) {
            server.Set_Answer(c.answer, c.delay);
            QVERIFY2(http.Get(server.Url() + "/v").empty(), c.name);
        }
    }

    void unreachableOrReservedSitesFailAtOnce() {
        QtHttpGet http(std::chrono::milliseconds(300));
        int closed_port = 0;
        {
            Loopback_Http_Server gone;
            closed_port = gone.Port();
        }
        for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closed_port) + "/v",
                                       std::string("http://updates.lumarsel.invalid/v"),
                                       std::string("ftp://127.0.0.1/v"), std::string("not a url")})
            QVERIFY2(http.Get(url).empty(), url.c_str());
    }
};

QTEST_GUILESS_MAIN(ExternalProgramsTest)
#include "ExternalPrograms_test.moc"
