// The private folder root makes its names in, in a folder others can write: made under a
// fresh name, removed whole, its finished files moved over fixed names whatever another
// user planted there first, and the folder of a killed maker removed by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files_fork.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/walk.hpp"

namespace {

class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    }
    std::vector<std::string> Named(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &name : sb.List("/tmp"))
            if (name.rfind(prefix, 0) == 0)
                out.push_back(name);
        return out;
    }
    velmtest::Sandbox sb;
};

}  // namespace

TEST_F(Scratch, MakesAPrivateFolderUnderAFreshNameAndRemovesItWhole)
{
    std::string first;
    {
        vlib::Scratch a, b;
        ASSERT_EQ(a.Make(".cache.tmp."), 0);
        ASSERT_EQ(b.Make(".cache.tmp."), 0);
        EXPECT_NE(a.Path(), b.Path());
        first = a.Path();
        EXPECT_EQ(first.substr(0, sb.Path("/tmp/.cache.tmp.").size()), sb.Path("/tmp/.cache.tmp."));
        EXPECT_EQ(first.size(), sb.Path("/tmp/.cache.tmp.").size() + 6);
        struct stat st;
        ASSERT_EQ(lstat(first.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        velmtest::WriteHostFile(a.PathOf("base.name"), "built");
        ASSERT_EQ(mkdir(a.PathOf("sub").c_str(), 0700), 0);
        velmtest::WriteHostFile(a.PathOf("sub/deeper"), "x");
        ASSERT_EQ(symlink(sb.Path("/tmp").c_str(), a.PathOf("link").c_str()), 0);
        EXPECT_EQ(Named(".cache.tmp.").size(), 2u);
    }
    EXPECT_TRUE(Named(".cache.tmp.").empty());
    EXPECT_TRUE(sb.Exists("/tmp")) << "a link inside is removed, never followed";
}

TEST_F(Scratch, PlaceMovesOverWhatWasPlantedAndNeverWritesThroughIt)
{
    sb.Write("/etc/outside", "root's own\n", 0600);
    const velmtest::HostFileState outside = velmtest::StateOf(sb.Path("/etc/outside"));
    const std::string at = sb.Path("/tmp/.db.fixed");
    std::vector<velmtest::HostilePlant> plants = velmtest::EveryPlantedKind();
    plants.push_back({"RootsOwnFolder", [](const std::string &at, const std::string &,
                                           const std::string &) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }});
    for (const velmtest::HostilePlant &p : plants) {
        SCOPED_TRACE(p.name);
        p.plant(at, sb.Path("/etc/outside"), "planted\n");
        vlib::UniqueFd held(open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const velmtest::HostFileState before = velmtest::StateOfFd(held.Get());
        const bool folder = velmtest::StateOf(at).mode != 0 && S_ISDIR(velmtest::StateOf(at).mode);
        {
            vlib::Scratch s;
            ASSERT_EQ(s.Make(".db.fixed.tmp."), 0);
            velmtest::WriteHostFile(s.PathOf("new"), "the system's\n");
            ASSERT_EQ(s.Place("new", ".db.fixed"), 0) << VLIBCErrGet();
        }
        struct stat st;
        ASSERT_EQ(lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(vlib::OursStat(st) && S_ISREG(st.st_mode));
        EXPECT_EQ(sb.Read("/tmp/.db.fixed"), "the system's\n");
        EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/outside")), outside);
        EXPECT_EQ(velmtest::StateOfFd(held.Get()), before);
        std::vector<std::string> aside = Named(".db.fixed.aside.");
        EXPECT_EQ(aside.size(), folder ? 1u : 0u);
        if (std::string(p.name) == "AnotherUsersFolder" && aside.size() == 1) {
            const std::string theirs = "/tmp/" + aside[0] + "/theirs";
            EXPECT_EQ(sb.Read(theirs), "planted\n");
            EXPECT_EQ(velmtest::StateOf(sb.Path(theirs)).uid, velmtest::kOtherUser);
        }
        EXPECT_TRUE(Named(".db.fixed.tmp.").empty());
        for (const std::string &name : aside)
            ASSERT_EQ(system(("rm -rf '" + sb.Path("/tmp/" + name) + "'").c_str()), 0);
        ASSERT_EQ(unlink(at.c_str()), 0);
    }
}

TEST_F(Scratch, PlaceRefusesWhatIsNoFileOfThePrivateFolder)
{
    vlib::Scratch s;
    EXPECT_EQ(s.Place("new", ".db.fixed"), -1);
    ASSERT_EQ(s.Make(".db.fixed.tmp."), 0);
    ASSERT_EQ(mkdir(s.PathOf("folder").c_str(), 0700), 0);
    sb.Write("/etc/outside", "root's own\n");
    ASSERT_EQ(symlink(sb.Path("/etc/outside").c_str(), s.PathOf("link").c_str()), 0);
    for (const char *name : {"missing", "folder", "link"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(s.Place(name, ".db.fixed"), -1) << name;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE) << name;
    }
    EXPECT_FALSE(sb.Exists("/tmp/.db.fixed"));
}

/* A maker killed before it removed its folder leaves it only until the next maker of the
 * same prefix; a live maker's folder, another user's folder and a link of that form stay. */
TEST_F(Scratch, AKilledMakersFolderIsRemovedByTheNextMakerAndNothingElseIs)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    auto maker = [&] {
        return velmtest::ForkRun([&] {
            vlib::Scratch s;
            if (s.Make(".sched.edit.") != 0)
                return 1;
            velmtest::WriteHostFile(s.PathOf("copy"), "tasks");
            std::string name = s.Path().substr(s.Path().rfind('/') + 1);
            if (write(pipeFds[1], name.data(), name.size()) != (ssize_t)name.size())
                return 2;
            pause();
            return 0;
        });
    };
    auto nameOf = [&] {
        char buf[64] = {};
        EXPECT_EQ(read(pipeFds[0], buf, 18), 18);
        return std::string(buf);
    };
    pid_t live = maker();
    const std::string liveName = nameOf();
    pid_t killed = maker();
    const std::string killedName = nameOf();
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    ASSERT_TRUE(sb.Exists("/tmp/" + killedName + "/copy"));
    velmtest::PlantAsOther([&] {
        return mkdir(sb.Path("/tmp/.sched.edit.theirs").c_str(), 0700) == 0 &&
               velmtest::WriteNew(sb.Path("/tmp/.sched.edit.theirs/keep"), "theirs");
    });
    sb.Mkdir("/etc/rootdir");
    sb.Write("/etc/rootdir/keep", "root's");
    ASSERT_EQ(chmod(sb.Path("/etc/rootdir").c_str(), 0700), 0);
    velmtest::PlantAsOther([&] {
        return symlink(sb.Path("/etc/rootdir").c_str(), sb.Path("/tmp/.sched.edit.alinkk").c_str()) == 0;
    });
    {
        vlib::Scratch next;
        ASSERT_EQ(next.Make(".sched.edit."), 0);
    }
    EXPECT_FALSE(sb.Exists("/tmp/" + killedName));
    EXPECT_TRUE(sb.Exists("/tmp/" + liveName + "/copy"));
    EXPECT_EQ(sb.Read("/tmp/.sched.edit.theirs/keep"), "theirs");
    EXPECT_EQ(sb.Read("/etc/rootdir/keep"), "root's");
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

/* In a folder without the sticky bit another user may move the private folder away and put
 * an empty folder of theirs at its name: that folder is left as it stands. */
TEST_F(Scratch, OnlyTheFolderMadeIsRemoved)
{
    sb.Mkdir("/share");
    ASSERT_EQ(chmod(sb.Path("/share").c_str(), 0777), 0);
    std::string at;
    {
        vlib::Scratch s("/share");
        ASSERT_EQ(s.Make(".job."), 0);
        at = s.Path();
        velmtest::PlantAsOther([&] {
            return rename(at.c_str(), (at + ".moved").c_str()) == 0 && mkdir(at.c_str(), 0755) == 0;
        });
    }
    struct stat st;
    ASSERT_EQ(lstat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, velmtest::kOtherUser);
}

/* Only a folder a maker of the prefix makes (the prefix and six characters) held by no one
 * and the maker's own is a left-over: a longer name of the prefix is another folder of the
 * system, and root's folder is no left-over of a maker of another effective user (in a
 * folder without the sticky bit that maker could remove it once empty). */
TEST_F(Scratch, NoFolderButALeftOverOfAMakerOfThePrefixIsRemoved)
{
    sb.Mkdir("/share");
    ASSERT_EQ(chmod(sb.Path("/share").c_str(), 0777), 0);
    sb.Mkdir("/share/.job.kept.by.root");
    sb.Write("/share/.job.kept.by.root/keep", "root's");
    ASSERT_EQ(chmod(sb.Path("/share/.job.kept.by.root").c_str(), 0700), 0);
    {
        vlib::Scratch s("/share");
        ASSERT_EQ(s.Make(".job."), 0);
    }
    EXPECT_EQ(sb.Read("/share/.job.kept.by.root/keep"), "root's");
    sb.Mkdir("/share/.job.rootsx");
    ASSERT_EQ(chmod(sb.Path("/share/.job.rootsx").c_str(), 0755), 0);
    velmtest::PlantAsOther([&] {
        vlib::Scratch s("/share");
        return s.Make(".job.") == 0;
    });
    EXPECT_TRUE(sb.Exists("/share/.job.rootsx")) << "root's folder, left to a maker of another user";
}
