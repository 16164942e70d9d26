// The power cut the sweep relies on: what a program wrote or renamed is undone unless it was
// made durable (the file synced for its bytes, the folder synced for a name), also in the
// programs it runs with an environment of their own.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "sandbox.hpp"

namespace velmtest {
namespace {

int RunShell(const std::string &dir, const std::vector<std::string> &env, const std::string &script)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (const std::string &word : env) {
            size_t eq = word.find('=');
            setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        execl("/bin/sh", "sh", "-ec", script.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PowerCutLibrary, UndoesWhatWasNotMadeDurable)
{
    const struct {
        const char *what;
        const char *script;
        const char *f, *t;  // what f and t hold after the cut (nullptr: not there)
    } cases[] = {
        {"a write without a sync", "printf new > f", "old", nullptr},
        {"a write synced", "printf new > f; sync f", "new", nullptr},
        {"a write synced, then another one", "printf new > f; sync f; printf more >> f", "new",
         nullptr},
        {"a write synced through a write-only descriptor",
         "printf new | dd of=f conv=fsync status=none", "new", nullptr},
        {"a write after a sync through another descriptor",
         "exec 3>f; printf new >&3; sync f; printf more >&3", "new", nullptr},
        {"a synced file replaced for good by a rename", "printf new > t; sync f t .; mv t f; sync .",
         "new", nullptr},
        {"a new file, its folder not synced", "printf x > t; sync t", "old", nullptr},
        {"a new file and its folder synced", "printf x > t; sync t .", "old", "x"},
        {"a new file, its folder synced, not the file", "printf x > t; sync .", "old", ""},
        {"a rename without a folder sync", "printf new > t; sync t .; mv t f", "old", "new"},
        {"a rename and its folder synced", "printf new > t; sync t .; mv t f; sync .", "new",
         nullptr},
        {"two files renamed over one in turn, no folder synced",
         "printf a > t; sync t; mv t f; printf b > u; sync u; mv u f", "old", nullptr},
        {"a new file renamed over another for good, its bytes not synced", "printf new > t; mv t f; sync .", "",
         nullptr},
        {"a file renamed over one replaced for good, its folder not synced",
         "printf mid > f; sync f; printf new > t; sync t .; mv t f; sync .; printf newer > u; sync u .; "
         "mv u f",
         "new", nullptr},
        {"two renames, the folder synced, the bytes never", "printf new > t; mv t u; mv u f; sync .",
         "", nullptr},
        {"a removal without a folder sync", "rm f", "old", nullptr},
        {"a removal and its folder synced", "rm f; sync .", nullptr, nullptr},
        {"a folder made, a file in it synced with it, the folder's own name not",
         "mkdir -p t/u; printf x > t/u/v; sync t/u/v t/u t", "old", nullptr},
        {"a program run with an environment of its own", "env -i /bin/sh -c 'printf new > f'",
         "old", nullptr},
        {"a write after a sync of everything, through a descriptor opened before it",
         "exec 3>>f; printf a >&3; sync; printf b >&3", "olda", nullptr},
        {"a write after a sync of its file system, through a descriptor opened before it",
         "exec 3>>f; printf a >&3; sync -f .; printf b >&3", "olda", nullptr},
        {"a write through the /proc name of another process's descriptor, read-only",
         "exec 3<f; sh -c \"printf new > /proc/$$/fd/3\"", "old", nullptr},
        {"a write synced through the /proc name of another process's descriptor",
         "exec 3<f; sh -c \"printf new | dd of=/proc/$$/fd/3 conv=fsync status=none\"", "new",
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.Write("/f", "old");
        PowerCut power(box.Path("/.powercut"), {});
        ASSERT_EQ(RunShell(box.Root(), power.Env(), c.script), 0);
        power.Cut();
        EXPECT_EQ(box.Exists("/f"), c.f != nullptr);
        if (c.f) {
            EXPECT_EQ(box.Read("/f"), c.f);
        }
        EXPECT_EQ(box.Exists("/t"), c.t != nullptr);
        if (c.t) {
            EXPECT_EQ(box.Read("/t"), c.t);
        }
    }
}

// The walk below folders others can write opens through the kernel's openat2, which has no
// wrapper of its own: what it makes or truncates is undone at a cut like any other open's.
TEST(PowerCutLibrary, UndoesWhatTheWalkOpenedForWriting)
{
    for (const char *name : {"/f", "/t"}) {
        SCOPED_TRACE(name);
        Sandbox box;
        box.Write("/f", "old");
        PowerCut power(box.Path("/.powercut"), {});
        const std::string road = std::string(VELM_RUN_ROAD) + " 1000 walk-write " + box.Path(name) + " new";
        ASSERT_EQ(RunShell(box.Root(), power.Env(), road), 0);
        ASSERT_EQ(box.Read(name), "new");
        power.Cut();
        EXPECT_EQ(box.Read("/f"), "old");
        EXPECT_FALSE(box.Exists("/t"));
    }
}

// Writes below a kept prefix (the simulated flash) are durable at once.
TEST(PowerCutLibrary, KeptPathsStayAsWritten)
{
    Sandbox box;
    box.Write("/dev/mtd1", "old");
    box.Write("/f", "old");
    PowerCut power(box.Path("/.powercut"), {box.Path("/dev/mtd")});
    ASSERT_EQ(RunShell(box.Root(), power.Env(), "printf new > dev/mtd1; printf new > f"), 0);
    EXPECT_EQ(power.Cut(), 1u);
    EXPECT_EQ(box.Read("/dev/mtd1"), "new");
    EXPECT_EQ(box.Read("/f"), "old");
}

// A stop at the nth step of the run, counted over every process it runs: the step never
// acts, and no process of the run acts after it (here without a process namespace: each one
// dies at its next step).
TEST(PowerCutLibrary, StopsTheWholeRunBeforeItsNthStep)
{
    // Steps: 1 open f, 2 write f, 3 open g (in a child), 4 write g, 5 open h, 6 write h.
    const char *script = "printf a > f; sh -c 'printf b > g'; printf c > h";
    const struct {
        size_t stop;
        const char *f, *g, *h;  // what each holds after the run (nullptr: not there)
    } cases[] = {
        {2, "", nullptr, nullptr}, {3, "a", nullptr, nullptr}, {4, "a", "", nullptr},
        {6, "a", "b", ""},         {7, "a", "b", "c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stop);
        Sandbox box;
        PowerCut power(box.Path("/.powercut"), {});
        int status = RunShell(box.Root(), power.EnvStoppingAt(c.stop), script);
        EXPECT_EQ(power.Stopped(), c.stop <= 6);
        EXPECT_EQ(status == 0, c.stop > 6);
        EXPECT_EQ(power.Steps(), std::min<size_t>(c.stop, 6));
        const char *want[] = {c.f, c.g, c.h};
        const char *names[] = {"/f", "/g", "/h"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(box.Exists(names[i]), want[i] != nullptr) << names[i];
            if (want[i])
                EXPECT_EQ(box.Read(names[i]), want[i]) << names[i];
        }
        if (c.stop == 3) {
            EXPECT_EQ(power.StepSaid(3), "open " + box.Path("/g"));
            EXPECT_EQ(power.FirstStep("write", box.Path("/f")), 2u);
        }
    }
}

// A file replaced by a rename (its folder not synced) frees its number, which a file made
// next may take: a sync of that new file makes its own bytes durable, not the replaced
// file's, which the cut puts back with the old name. (The file system gives the number back
// only now and then, so the record is given the new file's number as the replaced one's.)
TEST(PowerCutLibrary, ASyncOfAFileThatTookAFreedNumberKeepsOnlyItsOwnBytes)
{
    Sandbox box;
    box.Write("/f", "old");
    box.Mkdir("/d");
    PowerCut power(box.Path("/.powercut"), {});
    ASSERT_EQ(RunShell(box.Root(), power.Env(),
                       "printf mid > f; printf new > t; sync t; mv t f; printf g > d/g; sync d/g d"),
              0);
    std::string text = box.Read("/.powercut/record"), fKey, gKey;
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(PowerCutFields(text.substr(at, nl - at)));
        const std::vector<std::string> &l = lines.back();
        if (l.size() == 4 && l[0] == "D" && l[2] == box.Path("/f") && fKey.empty())
            fKey = l[1];
        if (l.size() == 4 && l[0] == "D" && l[2] == box.Path("/d/g"))
            gKey = l[1];
    }
    ASSERT_FALSE(fKey.empty());
    ASSERT_FALSE(gKey.empty());
    std::string given;
    for (std::vector<std::string> &l : lines) {
        for (size_t i = 0; i < l.size(); ++i)
            given += (i ? "\t" : "") + (l[i] == gKey ? fKey : l[i]);
        given += "\n";
    }
    box.Write("/.powercut/record", given);
    power.Cut();
    EXPECT_EQ(box.Read("/f"), "old");
    EXPECT_FALSE(box.Exists("/t"));
    EXPECT_EQ(box.Read("/d/g"), "g");
}

// Writes at offset 0 and far beyond 4 GiB, by a program of the tests' own word size (a 64-bit
// offset the library passed on as one word went wrong on a 32-bit kernel: every step was
// numbered 1 and no bytes were noted): each write is a step of its own, a stop before it
// leaves it unmade, and a cut puts back the bytes last synced, wherever in the file they lie.
TEST(PowerCutLibrary, WritesAtAnyOffsetAreStepsOfTheirOwn)
{
    const off_t far = 5LL << 30;
    const std::string at = std::to_string(far) + ":";
    struct State {
        const char *head, *tail;  // the bytes at 0 and at far
    };
    const struct {
        size_t stop;  // 0: none
        State run, cut;
    } cases[] = {
        {0, {"NEW", "FARl"}, {"new", "farl"}},  {2, {"old", "tail"}, {"old", "tail"}},
        {3, {"new", "tail"}, {"old", "tail"}},  {5, {"new", "farl"}, {"new", "farl"}},
        {6, {"NEW", "farl"}, {"new", "farl"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stop);
        Sandbox box;
        const std::string f = box.Path("/f");
        int fd = open(f.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "old", 3, 0), 3);
        ASSERT_EQ(pwrite(fd, "tail", 4, far), 4);
        close(fd);
        auto state = [&]() {
            char head[4] = "", tail[5] = "";
            int in = open(f.c_str(), O_RDONLY);
            EXPECT_EQ(pread(in, head, 3, 0), 3);
            EXPECT_EQ(pread(in, tail, 4, far), 4);
            EXPECT_EQ(lseek(in, 0, SEEK_END), far + 4);
            close(in);
            return std::string(head) + "|" + tail;
        };
        PowerCut power(box.Path("/.powercut"), {});
        // Steps: 1 open, 2 write at 0, 3 write far, 4 sync, 5 write at 0, 6 write far.
        int status = RunWithEnv({VELM_POWERCUT_WRITE_AT, f, "0:new", at + "far", "sync", "0:NEW", at + "FAR"},
                                c.stop ? power.EnvStoppingAt(c.stop) : power.Env());
        EXPECT_EQ(status, c.stop ? -1 : 0);
        EXPECT_EQ(power.Steps(), c.stop ? c.stop : 6);
        EXPECT_EQ(power.StepsSaid().size(), c.stop ? c.stop : 6);
        EXPECT_EQ(power.StepSaid(1), "open " + f);
        if (!c.stop) {
            for (size_t n : {2, 3, 5, 6})
                EXPECT_EQ(power.StepSaid(n), "write " + f) << n;
            EXPECT_EQ(power.StepSaid(4), "fsync " + f);
        }
        EXPECT_EQ(state(), std::string(c.run.head) + "|" + c.run.tail);
        power.Cut();
        EXPECT_EQ(state(), std::string(c.cut.head) + "|" + c.cut.tail);
    }
}

}  // namespace
}  // namespace velmtest
