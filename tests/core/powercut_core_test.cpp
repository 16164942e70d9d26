// A power cut before any change a road of the core makes (a write, a sync, a name made,
// renamed or removed), as the power-cut library leaves the disk: what every call reported done
// is there, a change of several files ends all old or all new once recovered, and no file is
// left half written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "sandbox.hpp"
#include "vlib/changeset.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

using velmtest::Sandbox;

namespace {

namespace fs = std::filesystem;

/* The lines of the road's report: what each call that returned success said. */
std::vector<std::vector<std::string>> Reported(const Sandbox &box)
{
    std::vector<std::vector<std::string>> out;
    if (!box.Exists("/report"))
        return out;
    std::string text = box.Read("/report");
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(velmtest::PowerCutFields(text.substr(start, nl - start)));
    return out;
}

/* Every entry below the folders, with its bytes and mode. */
std::string Listing(const Sandbox &box, const std::vector<const char *> &folders)
{
    std::map<std::string, std::string> entries;
    for (const char *dir : folders) {
        for (const auto &e : fs::directory_iterator(box.Path(dir))) {
            struct stat st;
            lstat(e.path().c_str(), &st);
            const std::string bytes = S_ISREG(st.st_mode) ? velmtest::ReadHostFile(e.path()) : "(not a file)";
            entries[e.path().string().substr(box.Root().size())] = bytes + " mode " + std::to_string(st.st_mode & 07777);
        }
    }
    std::string out;
    for (const auto &kv : entries)
        out += kv.first + ": " + kv.second + "\n";
    return out;
}

std::string KeyValue(const std::string &file, const char *key)
{
    char buf[256];
    int rc = VLIBCFileGetKeyValue(file.c_str(), key, buf, sizeof(buf), 0);
    return rc > 0 ? buf : rc == 0 ? "(absent)" : "(unreadable)";
}

class CorePowerCut : public ::testing::Test {
protected:
    CorePowerCut() : power_(box_.Path("/.powercut"), {box_.Path("/report")}) {}

    /* Runs the road stopped before its step n (0: not stopped, no power cut loaded). */
    int Run(const char *road, size_t n)
    {
        fs::remove(box_.Path("/report"));
        power_.Forget();
        const std::vector<std::string> env = n ? power_.EnvStoppingAt(n) : std::vector<std::string>{};
        return velmtest::RunWithEnv({VELM_RUN_CORE_ROAD, road, box_.Root(), box_.Path("/report")}, env);
    }

    /* The steps of the whole road under the power cut. */
    size_t Steps(const char *road)
    {
        fs::remove(box_.Path("/report"));
        power_.Forget();
        EXPECT_EQ(velmtest::RunWithEnv({VELM_RUN_CORE_ROAD, road, box_.Root(), box_.Path("/report")}, power_.Env()),
                  0);
        return power_.Steps();
    }

    Sandbox box_;
    velmtest::PowerCut power_;
};

// The change set's road (two whole files in one folder, the keys of a shared key-value file in
// another, the journal in a third): cut before each of its steps, then recovered, it is all old
// or all new, new whenever its commit was reported, and no temporary file, kept copy or journal
// stays.
TEST_F(CorePowerCut, AChangeSetCutAnywhereEndsAllOldOrAllNew)
{
    auto reset = [&] {
        for (const char *dir : {"/etc", "/kv", "/j"})
            fs::remove_all(box_.Path(dir));
        box_.Write("/etc/a.conf", "old a\n", 0640);
        box_.Write("/kv/info.conf", "hostname=\"box\"\nzone=\"Etc/UTC\"\n");
        box_.Mkdir("/j");
    };
    auto files = [&] {
        const std::string kv = box_.Path("/kv/info.conf");
        return Listing(box_, {"/etc", "/j"}) + "hostname " + KeyValue(kv, "hostname") + ", zone " +
               KeyValue(kv, "zone") + "\n" + std::to_string(std::distance(fs::directory_iterator(box_.Path("/kv")),
                                                                          fs::directory_iterator{})) +
               " entries in /kv\n";
    };
    reset();
    const std::string oldFiles = files();
    ASSERT_EQ(Run("change", 0), 0);
    const std::string newFiles = files();
    ASSERT_NE(newFiles, oldFiles);
    reset();
    const size_t steps = Steps("change");
    ASSERT_GT(steps, 10u);
    size_t olds = 0, news = 0;
    for (size_t n = 1; n <= steps + 1; ++n) {
        reset();
        Run("change", n);
        const std::string said = power_.StepSaid(n);
        bool committed = false;
        for (const auto &r : Reported(box_))
            committed = committed || (r.size() == 2 && r[1] == "commit");
        power_.Cut();
        const std::string journal = box_.Path("/j/journal");
        EXPECT_GE(VLIBCChangeSetRecover(journal.c_str(), 0, 1), 0) << "cut before step " << n;
        const std::string after = files();
        if (after == newFiles)
            ++news;
        else if (after == oldFiles && !committed)
            ++olds;
        else
            ADD_FAILURE() << "cut before step " << n << " (" << said << ")"
                          << (committed ? ", commit reported" : "") << ":\n"
                          << after;
    }
    EXPECT_GT(olds, 0u);
    EXPECT_GT(news, 0u);
}

/* The bytes of a file as the road reports them: "x" and hexadecimal, "-" when none. */
std::string HexOf(const std::string &path)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string hex = "x";
    for (unsigned char c : velmtest::ReadHostFile(path)) {
        hex += kHex[c >> 4];
        hex += kHex[c & 0xF];
    }
    return hex;
}

// The key-value, section, line and log writers, one call after another (files made, keys set
// and removed, sections set, removed and appended, lines set and added in place and by
// rewrite): cut before each step, every value a call reported set reads back, and each file
// holds what it held before the road or after one of its calls, never anything half written.
TEST_F(CorePowerCut, AWriterCutAnywhereKeepsWhatItReportedDone)
{
    auto reset = [&] {
        fs::remove_all(box_.Path("/w"));
        box_.Write("/w/sect.conf", "[s]\nkey=old\n[t]\nx=1\n");
        box_.Write("/w/lines", "first\nold line\nlast\n");
    };
    reset();
    ASSERT_EQ(Run("writers", 0), 0);
    std::map<std::string, std::set<std::string>> states;
    for (const auto &r : Reported(box_)) {
        if (r[0] == "state" && r.size() == 3)
            states[r[1]].insert(r[2]);
    }
    ASSERT_EQ(states.size(), 5u);
    reset();
    for (auto &kv : states)
        kv.second.insert(HexOf(kv.first));
    const size_t steps = Steps("writers");
    ASSERT_GT(steps, 30u);
    for (size_t n = 1; n <= steps + 1; ++n) {
        reset();
        Run("writers", n);
        SCOPED_TRACE("cut before step " + std::to_string(n) + " (" + power_.StepSaid(n) + ")");
        const auto reported = Reported(box_);
        power_.Cut();
        std::map<std::pair<std::string, std::string>, std::string> want; // the last value reported per key
        for (const auto &r : reported) {
            if (r[0] == "kv" && r.size() == 4)
                want[{r[1], r[2]}] = r[3];
            if (r[0] == "section" && r.size() == 5) {
                char buf[64] = "";
                EXPECT_EQ(VLIBCFileGetSectionValue(r[1].c_str(), r[2].c_str(), r[3].c_str(), buf, sizeof(buf)), 0);
                EXPECT_EQ(std::string(buf), r[4]) << r[1];
            }
            if (r[0] == "nosection" && r.size() == 3)
                EXPECT_EQ(velmtest::ReadHostFile(r[1]).find("[" + r[2] + "]"), std::string::npos) << r[1];
            if (r[0] == "has" && r.size() == 3)
                EXPECT_NE(("\n" + velmtest::ReadHostFile(r[1])).find("\n" + r[2] + "\n"), std::string::npos)
                    << r[2] << " in " << r[1];
        }
        for (const auto &kv : want)
            EXPECT_EQ(KeyValue(kv.first.first, kv.first.second.c_str()), kv.second)
                << kv.first.second << " in " << velmtest::ReadHostFile(kv.first.first);
        for (const auto &kv : states)
            EXPECT_EQ(kv.second.count(HexOf(kv.first)), 1u) << kv.first << " half written: "
                                                             << velmtest::ReadHostFile(kv.first);
    }
}

}  // namespace
