// Input the core's writers and readers refuse because what they would make of it is not what
// the caller asked for: a key no reader finds again, a section no reader takes for one or that
// two would answer for, a mode that means nothing, a format with conversions printf has no
// argument for, a packed list whose items share their bytes, a FIFO where a cache file should
// be. Each is refused with its code and leaves every file as it was; its sound neighbour is
// taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

namespace {

// One call with the result it must give. The call is kept as a function so that Expect can record
// the files and clear the error code just before it runs.
struct Case {
    std::string name;
    std::function<int()> call;
    int rc;    // what the call returns
    int code;  // the error code it leaves (0: not looked at)
};

class RefusedInput : public ::testing::Test {
protected:
    // Gives the writers known text to work on: a file with a live and a commented key, one with
    // two sections, and the config file the INFO calls write to.
    void SetUp() override
    {
        sb.Write("/etc/kv.conf", "a=1\n#c=2\n");
        sb.Write("/etc/sect.conf", "[a]\nk=1\n[b]\nk=2\n");
        sb.Write(VLIB_VELMINFO_CONF, "hostname=\"box\"\n");
    }
    void TearDown() override { VLIBCSzHashFree(map); }

    std::string Kv() { return sb.Path("/etc/kv.conf"); }
    std::string Sect() { return sb.Path("/etc/sect.conf"); }
    // The three files run together, so one comparison shows a change in any of them.
    std::string Files()
    {
        return sb.Read("/etc/kv.conf") + "|" + sb.Read("/etc/sect.conf") + "|" + sb.Read(VLIB_VELMINFO_CONF);
    }
    /* A map of one key. */
    PVLIB_SZHASH Map(const char *szKey, const char *szValue)
    {
        // The fixture owns the map. Calling this again frees the map handed out before, so a
        // caller may not keep the pointer across calls or free it.
        VLIBCSzHashFree(map);
        map = VLIBCSzHashAlloc(0);
        EXPECT_GE(VLIBCSzHashSetValue(&map, szKey, szValue), 0);
        return map;
    }
    // Runs the cases in order and compares return value, error code and, where asked, the files
    // before and after.
    void Expect(const std::vector<Case> &cases, bool unchanged)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::string before = Files();
            // Cleared first, so a code left by the previous case can't pass for this one's.
            VLIBCErrSet(0);
            EXPECT_EQ(c.call(), c.rc);
            if (c.code)
                EXPECT_EQ(VLIBCErrGet(), c.code);
            if (unchanged)
                EXPECT_EQ(Files(), before);
        }
    }

    velmtest::Sandbox sb;
    PVLIB_SZHASH map = nullptr;
};

TEST_F(RefusedInput, KeysNoReaderFindsAgainAreRefused)
{
    std::vector<Case> refused;
    // These have a comment mark in front, white space at an end, or quotes around the whole. The
    // four keys accepted further down come close to these: a quote at one end, a space inside, a #
    // at the end.
    for (const char *key : {"#c", ";c", " sp", "sp ", "\tk", "\"q\""}) {
        // The lambdas capture this copy by value, because they run in Expect after the loop
        // variable is gone.
        const std::string k = key;
        refused.push_back({"set [" + k + "]", [=, this] { return VLIBCFileSetKeyValue(Kv().c_str(), k.c_str(), "v", nullptr); },
                           -1, 0x0D00});
        refused.push_back({"info [" + k + "]", [=] { return VLIBCINFOSetKeyValue(k.c_str(), "v"); }, -1, 0x0D00});
        // Map is called inside the lambda, when the case runs. Called while the list is being
        // built, the map would be freed by the next case's Map.
        refused.push_back({"set keys [" + k + "]",
                           [=, this] { return VLIBCFileSetKeys(Kv().c_str(), Map(k.c_str(), "v"), nullptr, nullptr); }, -1,
                           0x0D00});
        refused.push_back({"info keys [" + k + "]", [=, this] { return VLIBCINFOSetKeyValues(Map(k.c_str(), "v")); }, -1,
                           0x0D00});
    }
    Expect(refused, true);
    for (const char *key : {"q\"", "a b", "x#", "\"q"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(VLIBCFileSetKeyValue(Kv().c_str(), key, "v", nullptr), 1);
        // The second set must find the line the first one wrote. If the key were not recognised
        // there, a second line would be added and the old value could be read back.
        ASSERT_EQ(VLIBCFileSetKeyValue(Kv().c_str(), key, "w", nullptr), 1);
        char buf[8] = "";
        EXPECT_EQ(VLIBCFileGetKeyValue(Kv().c_str(), key, buf, sizeof(buf), 0), 2);
        EXPECT_STREQ(buf, "w") << "one line of the key, read back";
    }
}

TEST_F(RefusedInput, SectionsNoReaderTakesOrTwoWouldAnswerForAreRefused)
{
    // The mode rows name the existing section [a] and ask for no new name, so it is the mode that
    // gets refused. Both names in the rename rows exist or are empty, and a collision is tried in
    // each direction.
    Expect({{"add []", [&] { return VLIBCFileAddSection(Sect().c_str(), "", Map("k", "v"), nullptr); }, -1, 0x0D00},
            {"rename to []", [&] { return VLIBCFileSetSection(Sect().c_str(), "a", "", Map("k", "v"), nullptr); }, -1,
             0x0D00},
            {"rename onto [b]", [&] { return VLIBCFileSetSection(Sect().c_str(), "a", "b", Map("k", "v"), nullptr); },
             -1, 0x0D00},
            {"rename [b] onto [a]",
             [&] { return VLIBCFileModifySection(Sect().c_str(), "b", "a", Map("k", "v"), 1, nullptr); }, -1, 0x0D00},
            {"mode 2", [&] { return VLIBCFileModifySection(Sect().c_str(), "a", nullptr, Map("k", "v"), 2, nullptr); },
             -1, 0x0D00},
            {"mode -1", [&] { return VLIBCFileModifySection(Sect().c_str(), "a", nullptr, nullptr, -1, nullptr); }, -1,
             0x0D00}},
           true);
    EXPECT_EQ(VLIBCFileSetSection(Sect().c_str(), "a", "a", Map("k", "3"), nullptr), 1) << "its own name";
    EXPECT_EQ(VLIBCFileSetSection(Sect().c_str(), "a", "c", Map("k", "4"), nullptr), 1) << "a free name";
    // The renamed section stays where [a] stood, ahead of [b], and its old k=3 is replaced by k=4.
    EXPECT_EQ(sb.Read("/etc/sect.conf"), "[c]\nk=4\n[b]\nk=2\n");
}

// The check answers 0 with code 0x4000 for a refusal and 1 for a sound format. The good rows carry
// code 0, so only their return value is compared.
TEST_F(RefusedInput, FormatsWithOtherConversionsThanKeyAndValueAreRefused)
{
    std::vector<Case> cases;
    // Among these are a third conversion, %n, which stores through a pointer, %d, which expects an
    // int, a numbered argument, a wide string, a precision and a lone % at the end.
    for (const char *bad : {"%s=%s\n%s", "%n%s=%s\n", "%s=%d\n", "%s=%s%s\n", "%1$s=%s\n", "%s=%ls\n", "%s=%s\n%",
                            "%s=%.9s\n", "%s%s=\n"})
        cases.push_back({std::string("[") + bad + "]", [=] { return VLIBCFileCheckFormat(bad); }, 0, 0x4000});
    // In the last one %% prints a percent sign and takes no argument, so the format still has two
    // conversions.
    for (const char *good : {"%s=%s\n", "\t%s=%s\n", "    %s=%s\n", "%s=\"%s\"\n", "%%%s=%s%%\n"})
        cases.push_back({std::string("[") + good + "]", [=] { return VLIBCFileCheckFormat(good); }, 1, 0});
    // The same refusal reached through a writer, which returns -1 where the check itself returns
    // 0.
    cases.push_back({"section with [%s=%s\\n%s]",
                     [&] { return VLIBCFileAddSection(Sect().c_str(), "n", Map("k", "v"), "%s=%s\n%s"); }, -1, 0x4000});
    Expect(cases, true);
}

/* The packed form of a list of three items. */
std::string PackedThree()
{
    PVLIB_SZLIST p = VLIBCSzListAlloc(0);
    for (const char *s : {"first item", "second", "third"})
        EXPECT_GE(VLIBCSzListPush(&p, s), 0);
    void *blob = VLIBCListDBPack(p, p->cbTotal);
    // The length is given because the block holds NUL bytes, which would cut short a string built
    // from the pointer alone.
    std::string out(static_cast<const char *>(blob), (size_t)p->cbTotal);
    free(blob);
    VLIBCSzListFree(p);
    return out;
}

TEST_F(RefusedInput, PackedListsWhoseItemsShareBytesAreRefused)
{
    // Starts from a fresh block for every change, so the changes don't add up.
    auto withItems = [](std::function<void(VLIB_SZLIST *)> change) {
        std::string blob = PackedThree();
        change(reinterpret_cast<VLIB_SZLIST *>(blob.data()));
        return blob;
    };
    // Every offset here still points at terminated text inside the block, so a bounds check alone
    // would accept all three. What is wrong is that two items use the same bytes.
    const std::vector<std::string> shared = {
        withItems([](VLIB_SZLIST *p) { p->offItem[1] = p->offItem[2] = p->offItem[0]; }),
        withItems([](VLIB_SZLIST *p) { p->offItem[2] = p->offItem[0] + 6; }),  // "item" inside "first item"
        withItems([](VLIB_SZLIST *p) { p->offItem[0] = p->offItem[1]; }),
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < shared.size(); ++i) {
        // The index is captured by value because it has moved on when the case runs; the vector is
        // captured by reference and outlives Expect.
        cases.push_back({"shared " + std::to_string(i), [&, i] {
                             PVLIB_SZLIST p = VLIBCListDBUnpack(shared[i].data(), (int)shared[i].size());
                             VLIBCSzListFree(p);
                             return p ? 0 : -1;
                         },
                         -1, 0x0D00});
    }
    Expect(cases, true);
    const std::string whole = PackedThree();
    PVLIB_SZLIST p = VLIBCListDBUnpack(whole.data(), (int)whole.size());
    ASSERT_NE(p, nullptr);
    // One push takes 21 bytes of text and 4 of item, so 200 take 5000 bytes, far more than the
    // 512-byte block. The unpacked list must therefore be memory that a push can replace with a
    // larger block.
    for (int i = 0; i < 200; ++i)
        ASSERT_GE(VLIBCSzListPush(&p, "grown past its block"), 0);
    EXPECT_STREQ(VLIBCSzListGet(p, 0), "first item");
    EXPECT_STREQ(VLIBCSzListGet(p, 2), "third");
    VLIBCSzListFree(p);
}

/* VLIBCBdbOpen of path in a child, which has 5 seconds: 0 when it refused with 0x0900, 1
 * when it did something else, 2 when it hung. */
int OpenInChild(const std::string &path)
{
    // Empties the stdio buffers before the fork, so the child can't print the parent's pending
    // output a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGALRM ends a child that is stuck in the open. It then has no
        // exit status, which the last line turns into 2.
        alarm(5);
        VLIB_BDB *pDb = VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // process.
        _exit(!pDb && VLIBCErrGet() == 0x0900 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(RefusedInput, ACacheFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    sb.Mkdir("/tmp/folder.db");
    ASSERT_EQ(mkfifo(sb.Path("/tmp/fifo.db").c_str(), 0600), 0);
    EXPECT_EQ(OpenInChild(sb.Path("/tmp/fifo.db")), 0) << "a FIFO";
    EXPECT_EQ(OpenInChild(sb.Path("/tmp/folder.db")), 0) << "a folder";
    VLIB_BDB *pDb = VLIBCBdbOpen(sb.Path("/tmp/new.db").c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(pDb, nullptr) << "a new file is made";
    EXPECT_EQ(VLIBCBdbSet(pDb, "k", 1, "v", 1), 0);
    VLIBCBdbClose(pDb);
    // Opened without O_CREAT this time, so it succeeds only if the first open left a file that is
    // accepted as a cache.
    pDb = VLIBCBdbOpen(sb.Path("/tmp/new.db").c_str(), O_RDWR, 0);
    ASSERT_NE(pDb, nullptr);
    VLIBCBdbClose(pDb);
}

}  // namespace
