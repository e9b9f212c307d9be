/*
 * These tests run the file reading and writing functions against real files in a temporary folder
 * and check the result, the exact error text and the names left behind. A hook called at each file
 * step lets a test make a chosen step fail, record the order of steps or end the process there.
 * The POSIX-only part adds forked children, special files and permission bits. Together the tests
 * fix the promise of a write: the old content or the new, with no temporary left after an error or
 * after the next write.
 */
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/Xml.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lumarsel {
namespace {

using test::Read_Text;
using test::TempDir;
using test::Write_Text;

// Installs a hook on the file calls for the scope.
class Step_Hook {
public:
    // Set_File_Step_Hook returns the hook in force until now. It is kept and put back at the end
    // of the scope, so one test's faults can't reach the next and scopes can nest.
    explicit Step_Hook(File_Step_Hook hook) : previous_(Set_File_Step_Hook(std::move(hook))) {}
    ~Step_Hook() { Set_File_Step_Hook(std::move(previous_)); }

private:
    File_Step_Hook previous_;
};

// A hook that fails the given step with `error`, every time.
File_Step_Hook Fail_At(File_Step failing, int error) {
    // A nonzero result makes the step fail with that error number, and 0 lets it go ahead. Both
    // values are captured by copy because the hook outlives this call.
    return
        [failing, error](File_Step step, const fs::path&) { return step == failing ? error : 0; };
}

// Lists hidden names too, so a leftover temporary shows up in an exact comparison. The order of a
// directory iterator is unspecified, hence the sort. It goes by bytes: "ParGen.xml" comes before
// "bank1.bin".
std::vector<std::string> Names_In(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The system's own wording differs between platforms, so the expected text is asked for here
// instead of being spelled out in the tests.
std::string Reason(int error) {
    return std::generic_category().message(error);
}

// Gives "no error" when nothing is thrown, so a missing error fails the text comparison.
// Exceptions of other types pass through and fail the test.
std::string Error_Of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// Drops the parsed document: the tests need just the result, false for a missing file, or the
// error thrown.
bool Load(const fs::path& path) {
    pugi::xml_document doc;
    return Load_Xml(path, doc);
}

#ifndef _WIN32
// Must differ from 0 and 3, which In_Child's own exits use, and from its -1.
constexpr int Killed = 42;

// Runs `action` in a child process; its exit status, or -1 when it did not
// exit normally. An error thrown by `action` exits with 3.
int In_Child(const std::function<void()>& action) {
    // The child must leave through _exit on each path. Returning or throwing out of here would run
    // the rest of the tests twice and let the child's TempDir remove the folder the parent still
    // uses.
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            action();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Mode_Of(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits,
    // so the result compares directly with a mode such as 0604.
    return static_cast<int>(status.st_mode & 07777);
}
#endif

// --- Reading ---------------------------------------------------------------

TEST(FileIo, Only_A_Missing_File_Reads_As_Missing) {
    TempDir dir;
    EXPECT_FALSE(Load(dir / "absent.xml"));
    EXPECT_FALSE(Load(dir / "no-folder" / "absent.xml"));
#ifndef _WIN32
    // Opening a link whose target is absent gives the same error as an absent file, so it counts
    // as missing too.
    fs::create_symlink(dir / "absent.xml", dir / "dangling.xml");
    EXPECT_FALSE(Load(dir / "dangling.xml"));

    // Things in a file's place that are not a file to read: each ends the
    // load with an error naming the file and the reason.
    fs::create_directory(dir / "folder.xml");
    // A plain blocking open of a pipe for reading waits for a writer, and none ever comes here.
    // The load has to report the pipe without hanging.
    ASSERT_EQ(mkfifo((dir / "pipe.xml").c_str(), 0644), 0);
    fs::create_symlink(dir / "loop.xml", dir / "loop.xml");
    fs::create_symlink("/dev/null", dir / "device.xml");
    const std::pair<const char*, std::string> cases[] = {
        {"folder.xml", Reason(EISDIR)},
        {"pipe.xml", "it is not a regular file"},
        {"loop.xml", Reason(ELOOP)},
        {"device.xml", "it is not a regular file"},
    };
    for (const auto& [name, reason] : cases) {
        const fs::path path = dir / name;
        EXPECT_EQ(Error_Of([&path] { Load(path); }),
                  "Cannot read file " + path.string() + ": " + reason);
    }
#endif
}

TEST(FileIo, A_File_That_Cannot_Be_Opened_Or_Read_Is_An_Error_With_The_Systems_Reason) {
    TempDir dir;
    const fs::path file = dir / "ParGen.xml";
    Write_Text(file, "<Par_Gen/>");
    const std::pair<File_Step, int> faults[] = {
        {File_Step::Open_Read, EACCES},
        {File_Step::Open_Read, EMFILE},
        {File_Step::Read, EIO},
    };
    for (const auto& [step, error] : faults) {
        // The hook lasts for one pass of the loop, so the load after the loop runs without it and
        // shows that the file itself was good.
        Step_Hook hook(Fail_At(step, error));
        EXPECT_EQ(Error_Of([&] { Load(file); }),
                  "Cannot read file " + file.string() + ": " + Reason(error));
    }
    EXPECT_TRUE(Load(file));
}

TEST(FileIo, Reading_Keeps_To_The_Limit_And_Sizes_By_The_File) {
    TempDir dir;
    Write_Text(dir / "small", "12345");
    // A limit far beyond memory must not be reserved for a small file.
    EXPECT_EQ(Read_File(dir / "small", size_t(1) << 50), "12345");
    // A file beyond the limit is an error, never a silently shortened file.
    EXPECT_EQ(Error_Of([&] { Read_File(dir / "small", 4); }),
              "Cannot read file " + (dir / "small").string() + ": the file is longer than 4 bytes");
    // The limit is inclusive: 5 bytes pass a limit of 5 and fail one of 4. Read_File_Start cuts at
    // its count instead of failing.
    EXPECT_EQ(Read_File(dir / "small", 5), "12345");
    EXPECT_EQ(Read_File_Start(dir / "small", 3), "123");
    EXPECT_EQ(Read_File_If_Present(dir / "small", 5), "12345");
    EXPECT_EQ(Read_File_If_Present(dir / "absent", 5), std::nullopt);
    EXPECT_EQ(Error_Of([&] { Read_File_If_Present(dir / "small", 4); }),
              "Cannot read file " + (dir / "small").string() + ": the file is longer than 4 bytes");
    EXPECT_EQ(Error_Of([&] { Read_File(dir / "absent", 5); }),
              "Cannot read file " + (dir / "absent").string() + ": " + Reason(ENOENT));
}

TEST(FileIo, An_Xml_File_Longer_Than_Any_Configuration_File_Is_Refused_Unread) {
    TempDir dir;
    const fs::path file = dir / "PDO_CANopen.xml";
    Write_Text(file, "<PDO_CANopen/>");
    // Grows the file with zero bytes to one past the limit, the smallest length that must be
    // refused.
    fs::resize_file(file, Max_Xml_File_Size + 1);
    EXPECT_EQ(Error_Of([&] { Load(file); }), "Cannot read file " + file.string() +
                                                 ": the file is longer than " +
                                                 std::to_string(Max_Xml_File_Size) + " bytes");
}

// --- Writing ---------------------------------------------------------------

TEST(FileIo, A_Failing_Step_Keeps_The_Old_File_And_Leaves_Nothing_Else) {
    // Sync_Folder is not in the list: it comes after the rename, when the old file is already
    // replaced.
    const std::pair<File_Step, int> faults[] = {
        {File_Step::Create_Temporary, EACCES},
        {File_Step::Write, ENOSPC},
        {File_Step::Write, EIO},
        {File_Step::Sync_File, EIO},
        {File_Step::Close, EIO},
        {File_Step::Rename, EBUSY},
    };
    for (const auto& [step, error] : faults) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const fs::path file = dir / "ParGen.xml";
        Write_Text(file, "old");
        Step_Hook hook(Fail_At(step, error));
        EXPECT_EQ(Error_Of([&] { Write_File_Whole(file, "new"); }),
                  "Cannot write file " + file.string() + ": " + Reason(error));
        EXPECT_EQ(Read_Text(file), "old");
        EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"ParGen.xml"});
    }
}

TEST(FileIo, A_Failing_Second_Replacement_Gives_The_First_File_Its_Old_Content) {
    for (const bool first_existed : {true, false}) {
        SCOPED_TRACE(first_existed);
        TempDir dir;
        if (first_existed) Write_Text(dir / "bank1.bin", "old 1");
        Write_Text(dir / "bank2.bin", "old 2");
        const fs::path second = dir / "bank2.bin";
        // Fails just the second file's rename. By then the first file has been replaced, so the
        // write must undo that: old content back if there was some, otherwise the new file
        // removed.
        Step_Hook hook([&](File_Step step, const fs::path& path) {
            return step == File_Step::Rename && path == second ? EIO : 0;
        });
        EXPECT_NE(Error_Of([&] {
                      Write_Files_Whole({{dir / "bank1.bin", "new 1"}, {second, "new 2"}});
                  }).find("bank2.bin"),
                  std::string::npos);
        EXPECT_EQ(Read_Text(second), "old 2");
        if (first_existed) {
            EXPECT_EQ(Read_Text(dir / "bank1.bin"), "old 1");
            EXPECT_EQ(Names_In(dir.path()), (std::vector<std::string>{"bank1.bin", "bank2.bin"}));
        } else {
            EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"bank2.bin"});
        }
    }
}

TEST(FileIo, Each_File_Is_Flushed_Before_Its_Rename_And_The_Folder_After) {
    using S = File_Step;
    TempDir dir;
    Write_Text(dir / "bank1.bin", "old 1");
    Write_Text(dir / "bank2.bin", "old 2");
    std::vector<File_Step> steps;
    // Records each step and returns 0, so the writes run as they would without a hook.
    Step_Hook hook([&](File_Step step, const fs::path&) {
        steps.push_back(step);
        return 0;
    });
    Write_File_Whole(dir / "ParGen.xml", "new");
    // Syncing before the rename keeps a power loss from leaving the new name on incomplete data.
    // Syncing the folder afterwards makes the rename itself last.
    EXPECT_EQ(steps, (std::vector<File_Step>{S::Create_Temporary, S::Write, S::Sync_File, S::Close,
                                             S::Rename, S::Sync_Folder}));
    steps.clear();
    Write_Files_Whole({{dir / "bank1.bin", "new 1"}, {dir / "bank2.bin", "new 2"}});
    // Both temporaries are complete and closed before either rename, so a fault while writing
    // touches neither file. Keep_Old comes before the first rename because the old content is
    // needed if the second one fails.
    EXPECT_EQ(steps, (std::vector<File_Step>{S::Create_Temporary, S::Write, S::Sync_File, S::Close,
                                             S::Create_Temporary, S::Write, S::Sync_File, S::Close,
                                             S::Keep_Old, S::Rename, S::Rename, S::Sync_Folder}));
    EXPECT_EQ(Read_Text(dir / "bank1.bin"), "new 1");
    EXPECT_EQ(Read_Text(dir / "bank2.bin"), "new 2");
    EXPECT_EQ(Names_In(dir.path()),
              (std::vector<std::string>{"ParGen.xml", "bank1.bin", "bank2.bin"}));
}

#ifndef _WIN32
TEST(FileIo, A_Kill_At_Any_Step_Leaves_Every_File_Whole_And_The_Next_Write_Tidies_Up) {
    // Each pass kills the child one step later, in a fresh folder. With the 12 steps listed in the
    // test above for two files, passes 1 to 12 are killed and pass 13 runs to its end.
    for (int kill_at = 1;; ++kill_at) {
        SCOPED_TRACE(kill_at);
        TempDir dir;
        const fs::path bank1 = dir / "bank1.bin", bank2 = dir / "bank2.bin";
        Write_Text(bank1, "old 1");
        Write_Text(bank2, "old 2");
        const int status = In_Child([&] {
            int calls = 0;
            // Set in the child's own memory, so the parent's hook is unchanged and nothing needs
            // restoring.
            Set_File_Step_Hook([&](File_Step, const fs::path&) {
                // _exit runs no destructors, so the writer gets no chance to clean up, as with a
                // real kill.
                if (++calls == kill_at) _exit(Killed);
                return 0;
            });
            Write_Files_Whole({{bank1, "new 1"}, {bank2, "new 2"}});
        });
        const std::string first = Read_Text(bank1), second = Read_Text(bank2);
        // Each file is checked by itself: a kill between the two renames can leave bank1 new and
        // bank2 still old.
        EXPECT_TRUE(first == "old 1" || first == "new 1") << first;
        EXPECT_TRUE(second == "old 2" || second == "new 2") << second;

        // This write runs in the parent, after the child has ended, and must remove the
        // temporaries the child left.
        Write_Files_Whole({{bank1, "next 1"}, {bank2, "next 2"}});
        EXPECT_EQ(Names_In(dir.path()), (std::vector<std::string>{"bank1.bin", "bank2.bin"}));
        if (status == 0) {
            EXPECT_EQ(first + second, "new 1new 2");
            break;
        }
        ASSERT_EQ(status, Killed);
        // Ends the loop if the child never gets through a whole write.
        ASSERT_LT(kill_at, 100);
    }
}

// The writers run on several threads at once (a plant's updates, each
// writing its own files): every file gets its bytes and no temporary stays.
// (A shared generator of the temporary names was a data race, which
// ThreadSanitizer showed in this loop.)
TEST(FileIo, Writers_On_Several_Threads_At_Once_Each_Write_Their_Files) {
    TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The number is captured by copy because the loop goes on changing it. The folder may be a
        // reference, as the threads are joined before it goes.
        threads.emplace_back([&dir, t] {
            for (int n = 0; n < 40; ++n)
                Write_File_Whole(dir / ("file" + std::to_string(t)),
                                 std::string(size_t(100 + n), char('a' + t)));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The last of the 40 writes has n = 39, so each file ends with 100 + 39 = 139 bytes of its
    // thread's letter.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(Read_Text(dir / ("file" + std::to_string(t))), std::string(139, char('a' + t)));
    EXPECT_EQ(test::Entries(dir.path()).size(), 8u);
}

TEST(FileIo, Only_Leftovers_Of_Ended_Processes_Are_Removed) {
    TempDir dir;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child still holds its process number and would look alive.
    waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), alive = std::to_string(getpid());
    const std::vector<std::string> kept = {
        ".ParGen.xml.lumarsel-" + alive + "-7.tmp", // a write still running
        ".bank1.bin.lumarsel-" + dead + "-7.tmp",   // another file's
        ".ParGen.xml.lumarsel-" + dead + "-x.tmp",  // not one of ours
        ".ParGen.xml.lumarsel-" + dead + "-7.tmp~", "ParGen.xml.lumarsel-" + dead + "-7.tmp",
    };
    for (const std::string& name : kept)
        Write_Text(dir / name, "x");
    // The one name to be removed: it has the leading dot, this file's name, an ended process and a
    // number before ".tmp". Each kept name breaks one of these.
    Write_Text(dir / (".ParGen.xml.lumarsel-" + dead + "-123.tmp"), "stray");
    Write_File_Whole(dir / "ParGen.xml", "new");
    std::vector<std::string> expected = kept;
    expected.push_back("ParGen.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names_In(dir.path()), expected);
}

TEST(FileIo, A_Read_Only_File_Is_Refused_And_A_Replaced_File_Keeps_Its_Permissions) {
    TempDir dir;
    const fs::path file = dir / "ParGen.xml";
    Write_Text(file, "old");
    // A rename needs write permission on the folder, not on the file it replaces, so the refusal
    // has to come from a look at the file's own mode.
    chmod(file.c_str(), 0444);
    EXPECT_EQ(Error_Of([&] { Write_File_Whole(file, "new"); }),
              "Cannot write file " + file.string() + ": the file is read-only");
    EXPECT_EQ(Read_Text(file), "old");
    EXPECT_EQ(Mode_Of(file), 0444);

    // Neither file of a pair is written when one of them is read-only.
    Write_Text(dir / "bank1.bin", "old 1");
    // The read-only file is second in the list, so the check of all targets must come before the
    // first replacement.
    EXPECT_NE(Error_Of([&] {
                  Write_Files_Whole({{dir / "bank1.bin", "new 1"}, {file, "new"}});
              }).find("read-only"),
              std::string::npos);
    EXPECT_EQ(Read_Text(dir / "bank1.bin"), "old 1");

    // The replacement is a new file with a mode of its own. 0604 is not a usual default, so
    // finding it again shows that it was carried over.
    chmod(file.c_str(), 0604);
    Write_File_Whole(file, "new");
    EXPECT_EQ(Read_Text(file), "new");
    EXPECT_EQ(Mode_Of(file), 0604);
    EXPECT_EQ(Names_In(dir.path()), (std::vector<std::string>{"ParGen.xml", "bank1.bin"}));
}

TEST(FileIo, A_User_Cannot_Replace_A_File_Only_Its_Owner_May_Write) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to become another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0777); // the folder lets anyone rename into it
    const fs::path file = dir / "Lumarsel.xml";
    Write_Text(file, "root's");
    chmod(file.c_str(), 0644);
    const int status = In_Child([&] {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
        try {
            Write_File_Whole(file, "nobody's");
        } catch (const Error& error) {
            // The exit status tells the outcomes apart: 0 for the expected refusal, 4 when the
            // user could not be changed, 5 for another error and 6 when the write went through.
            _exit(std::string(error.what()).find("read-only") != std::string::npos ? 0 : 5);
        }
        _exit(6);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read_Text(file), "root's");
    EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"Lumarsel.xml"});
}
#endif

} // namespace
} // namespace lumarsel
