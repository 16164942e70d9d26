// The layer status file of the virtual-space layers, its lock and its copy, in the sandbox.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "planted.hpp"
#include "platform/clock.h"
#include "fd_limit.hpp"
#include "sandbox.hpp"
#include "velm/space.h"
#include "velm/vspace.h"
#include "vlib/error.h"

using velmtest::Sandbox;

// Lets a test make the rename onto one path fail, as a failing disk would.
static std::string gFailRenameTo;
extern "C" int rename(const char *szFrom, const char *szTo) noexcept
{
    if (!gFailRenameTo.empty() && gFailRenameTo == szTo) {
        errno = EIO;
        return -1;
    }
    using RenameFn = int (*)(const char *, const char *);
    static RenameFn real = (RenameFn)dlsym(RTLD_NEXT, "rename");
    return real(szFrom, szTo);
}

// Lets a test make the next line read of a stream fail, as a read error of the disk would:
// the stream's descriptor becomes one open for writing only.
static bool gFailNextLineRead = false;
extern "C" ssize_t getdelim(char **ppLine, size_t *pcb, int delim, FILE *fp)
{
    using GetdelimFn = ssize_t (*)(char **, size_t *, int, FILE *);
    static GetdelimFn real = (GetdelimFn)dlsym(RTLD_NEXT, "getdelim");
    if (gFailNextLineRead) {
        gFailNextLineRead = false;
        int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(writeOnly, fileno(fp));
        close(writeOnly);
    }
    return real(ppLine, pcb, delim, fp);
}

namespace {

constexpr const char *kStatus = "/tmp/vspace_layer.status";
constexpr const char *kCopy = "/etc/space/vspace_layer.conf";

/* A layer map of the given items (name, value, name, value, ...). */
PVLIB_SZHASH Map(std::initializer_list<const char *> kv)
{
    PVLIB_SZHASH p = VLIBCSzHashAlloc(1024);
    for (auto it = kv.begin(); it != kv.end(); it += 2)
        VLIBCSzHashSetValue(&p, it[0], it[1]);
    return p;
}

std::string Value(const VLIB_SZHASH *p, const char *key)
{
    const char *v = VLIBCSzHashGetValue(p, key);
    return v ? v : "(none)";
}

class VSpaceLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        sb.Mkdir("/etc/space");
        VLIBCErrSet(0);
    }
    void TearDown() override { PLATClockReal(); }
    /* Reads a space's map by key or by space path; -1 with the error as the reader leaves it. */
    int Get(const char *key, const char *space, PVLIB_SZHASH *ppMap, VSPACE_LAYER_ITEM **ppItems = nullptr)
    {
        VSPACE_LAYER_QUERY q{const_cast<char *>(key), const_cast<char *>(space)};
        return VELMVSpaceLayerGet(kStatus, &q, ppMap, ppItems);
    }
    Sandbox sb;
};

TEST_F(VSpaceLayer, WrittenLineIsReadBackByKeyAndBySpace)
{
    PVLIB_SZHASH in = Map({"REFERENCE", "/volume1", "SNAPSHOT_ORG", "/dev/mapper/vol1-origin", "SPACE", "/dev/md2",
                           "HA", "/dev/drbd0"});
    ASSERT_EQ(VELMVSpaceLayerSet("u-1", in), 0);
    VLIBCSzHashFree(in);
    std::string line = "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(sb.Read(kStatus), line);
    EXPECT_EQ(sb.Read(kCopy), line);

    PVLIB_SZHASH out = VLIBCSzHashAlloc(1024);
    VSPACE_LAYER_ITEM *items = nullptr;
    ASSERT_EQ(Get("u-1", nullptr, &out, &items), 0);
    EXPECT_EQ(Value(out, "UUID"), "");
    EXPECT_EQ(Value(out, "HA"), "/dev/drbd0");
    std::string order;
    for (VSPACE_LAYER_ITEM *p = items; p; p = p->pNext)
        order += std::string(p->szName) + "=" + std::to_string(p->type) + " ";
    EXPECT_EQ(order, "SPACE=-1 HA=4 SNAPSHOT_ORG=2 REFERENCE=-1 ");
    VELMVSpaceLayerListFree(&items);
    EXPECT_EQ(items, nullptr);

    ASSERT_EQ(Get(nullptr, "/dev/md2", &out), 0);
    EXPECT_EQ(Value(out, "UUID"), "u-1");
    EXPECT_EQ(Value(out, "REFERENCE"), "/volume1");
    EXPECT_EQ(Get(nullptr, "/dev/md3", &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_EQ(Get("u-2", nullptr, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);

    // A map read back holds UUID too: written, not removed, as SPACE and REFERENCE only.
    VLIBCSzHashRemoveKey(out, "HA");
    VLIBCSzHashRemoveKey(out, "SNAPSHOT_ORG");
    ASSERT_EQ(VELMVSpaceLayerSet("u-1", out), 0);
    EXPECT_EQ(sb.Read(kStatus), "u-1=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n");
    VLIBCSzHashRemoveKey(out, "UUID");
    ASSERT_EQ(VELMVSpaceLayerSet("u-1", out), 0);  // SPACE and REFERENCE alone: the line goes
    EXPECT_EQ(sb.Read(kStatus), "");
    EXPECT_EQ(sb.Read(kCopy), "");
    ASSERT_EQ(VELMVSpaceLayerSet("u-1", out), 0);  // no line to remove is no failure
    VLIBCSzHashFree(out);
}

// A status file that cannot be opened says nothing of the space's line: taken for "no line",
// the space's live layers would be left out of a fresh map and not taken down first.
TEST_F(VSpaceLayer, FileThatCannotBeOpenedIsNoMissingLine)
{
    // In a /tmp closed to others the lock and the file are opened without the makers' records,
    // so that one limit of descriptors lets the lock through and stops the file.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 0755), 0);
    sb.Write(kStatus, "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\n");
    PVLIB_SZHASH out = VLIBCSzHashAlloc(1024);
    int rc;
    {
        velmtest::FdLimit limit(3);  // enough for the lock, not for the file
        ASSERT_TRUE(limit.Set());
        rc = Get(nullptr, "/dev/md2", &out);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    ASSERT_EQ(Get(nullptr, "/dev/md2", &out), 0);
    EXPECT_EQ(Value(out, "HA"), "/dev/drbd0");
    // Nor one whose reading fails before the line is found.
    gFailNextLineRead = true;
    VLIBCErrSet(0);
    EXPECT_EQ(Get(nullptr, "/dev/md2", &out), -1);
    EXPECT_FALSE(gFailNextLineRead);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
    VLIBCSzHashFree(out);
}

TEST_F(VSpaceLayer, WriterRefusesValuesThatWouldBreakTheLine)
{
    sb.Write(kStatus, "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0,REFERENCE:/volume1\"\n");
    for (const char *bad : {"/dev/a,HA:/dev/x", "/dev/a\"", "/dev/a\nu-2=\"SPACE:x"}) {
        PVLIB_SZHASH in = Map({"SPACE", "/dev/md2", "FCACHE", bad, "REFERENCE", "/volume1"});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMVSpaceLayerSet("u-1", in), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        VLIBCSzHashFree(in);
    }
    EXPECT_EQ(sb.Read(kStatus), "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0,REFERENCE:/volume1\"\n");
    PVLIB_SZHASH empty = VLIBCSzHashAlloc(64);
    EXPECT_EQ(VELMVSpaceLayerSet("u-1", empty), 0);
    EXPECT_EQ(VELMVSpaceLayerSet(nullptr, empty), -1);
    VLIBCSzHashFree(empty);
}

TEST_F(VSpaceLayer, WriterRefusesWhatTheReadersCannotFindAgain)
{
    const std::string kept = "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\n";
    // "SPACE:" + value + ",HA:/dev/drbd0" is 20 bytes beside the value.
    const std::string longest(1023 - 20, 'x');
    const struct {
        std::string key;
        std::string space;
    } cases[] = {{"#u-2", "/dev/md3"},      {";u-2", "/dev/md3"},          {" u-2", "/dev/md3"},
                 {"u-2 ", "/dev/md3"},      {"\tu-2", "/dev/md3"},        {"u-2\t", "/dev/md3"},
                 {std::string(512, 'u'), "/dev/md3"}, {"u-2", longest + "x"}};
    for (const auto &c : cases) {
        sb.Write(kStatus, kept);
        PVLIB_SZHASH in = Map({"SPACE", c.space.c_str(), "HA", "/dev/drbd0"});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMVSpaceLayerSet(c.key.c_str(), in), -1) << c.key;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.key;
        EXPECT_EQ(sb.Read(kStatus), kept) << c.key;
        VLIBCSzHashFree(in);
    }
    // The longest entry and key the readers take are written and found again.
    const std::string key(511, 'u');
    PVLIB_SZHASH in = Map({"SPACE", longest.c_str(), "HA", "/dev/drbd0"});
    ASSERT_EQ(VELMVSpaceLayerSet(key.c_str(), in), 0);
    VLIBCSzHashFree(in);
    PVLIB_SZHASH out = VLIBCSzHashAlloc(4096);
    ASSERT_EQ(Get(key.c_str(), nullptr, &out), 0);
    EXPECT_EQ(Value(out, "SPACE"), longest);
    ASSERT_EQ(Get(nullptr, longest.c_str(), &out), 0);
    EXPECT_EQ(Value(out, "UUID"), key);
    EXPECT_EQ(Value(out, "HA"), "/dev/drbd0");
    VLIBCSzHashFree(out);
}

TEST_F(VSpaceLayer, EntryTextAndParser)
{
    PVLIB_SZHASH m = Map({"FCACHE", "/dev/mapper/c", "REFERENCE", "/volume2", "UUID", "u"});
    char *text = VELMVSpaceLayerEntryToStr(m);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, ",FCACHE:/dev/mapper/c,REFERENCE:/volume2");  // no SPACE: leading comma
    PVLIB_SZHASH back = VLIBCSzHashAlloc(1024);
    VSPACE_LAYER_ITEM *items = nullptr;
    EXPECT_EQ(VELMVSpaceLayerEntryParse(text, &back, &items), 0);
    EXPECT_EQ(Value(back, "FCACHE"), "/dev/mapper/c");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->type, VSPACE_TYPE_FCACHE);
    VELMVSpaceLayerListFree(&items);
    free(text);
    VLIBCSzHashFree(m);

    back = VLIBCSzHashClear(back);
    items = nullptr;
    EXPECT_EQ(VELMVSpaceLayerEntryParse("SPACE:/dev/a:b,bad,HA:/dev/x", &back, &items), 0);
    EXPECT_EQ(Value(back, "SPACE"), "/dev/a:b");  // split at the first ':'
    EXPECT_EQ(Value(back, "HA"), "(none)");       // parsing ended at the bad item
    EXPECT_EQ(items, nullptr);                    // no list of a partly parsed entry
    EXPECT_EQ(VELMVSpaceLayerEntryParse(nullptr, &back, nullptr), -1);
    PVLIB_SZHASH none = nullptr;
    EXPECT_EQ(VELMVSpaceLayerEntryParse("SPACE:x", &none, nullptr), -1);
    EXPECT_EQ(VELMVSpaceLayerEntryToStr(nullptr), nullptr);
    back = VLIBCSzHashClear(back);
    EXPECT_EQ(VELMVSpaceLayerEntryToStr(back), nullptr);
    VLIBCSzHashFree(back);
}

TEST_F(VSpaceLayer, ScansByDeviceAndByReference)
{
    sb.Write(kStatus, "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0,REFERENCE:/volume1\"\n"
                      "junk line\n"
                      "u-2=\"SPACE:/dev/vg1/volume_2,SNAPSHOT_ORG:/dev/mapper/o2,FCACHE:/dev/mapper/c2,"
                      "REFERENCE:/volume2\"\n"
                      "u-3=\"SPACE:/dev/md4\"\n"
                      "u-4=\"SPACE:/dev/md5,FCACHE:/dev/mapper/c5,REFERENCE:/volume5\"");
    char out[64];
    struct Case {
        const char *dev;
        int result;
        const char *space;
    } cases[] = {{"/dev/drbd0", 0, "/dev/md2"},         {"/dev/mapper/c2", 0, "/dev/vg1/volume_2"},
                 {"/volume2", 0, "/dev/vg1/volume_2"},  {"/dev/md2", 0, "/dev/md2"},
                 {"/volume5", 0, "/dev/md5"},           {"/dev/mapper/none", -1, ""}};
    for (const Case &c : cases) {
        out[0] = '\0';
        EXPECT_EQ(VELMVSpaceLayerSpacePathGet(c.dev, out, sizeof(out)), c.result) << c.dev;
        EXPECT_STREQ(out, c.space) << c.dev;
    }
    EXPECT_EQ(VLIBCErrGet(), 0x0600);

    VSPACE_LAYER_QUERY byRef{const_cast<char *>("/volume2"), nullptr};
    ASSERT_EQ(VELMVSpaceLayerPathGet(VSPACE_TYPE_SNAPSHOT_ORG, &byRef, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/o2");
    EXPECT_EQ(VELMVSpaceLayerPathGet(VSPACE_TYPE_HA, &byRef, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    VSPACE_LAYER_QUERY bySpace{nullptr, const_cast<char *>("/dev/md5")};
    ASSERT_EQ(VELMVSpaceLayerPathGet(VSPACE_TYPE_FCACHE, &bySpace, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/c5");  // last line without a line end keeps its last character
    VSPACE_LAYER_QUERY nowhere{const_cast<char *>("/volume9"), nullptr};
    EXPECT_EQ(VELMVSpaceLayerPathGet(VSPACE_TYPE_FCACHE, &nowhere, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
    EXPECT_EQ(VELMVSpaceLayerPathGet(3, &byRef, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);

    // A SPACE item last on its line is found by key, not by the scan by space.
    PVLIB_SZHASH m = VLIBCSzHashAlloc(1024);
    EXPECT_EQ(Get(nullptr, "/dev/md4", &m), -1);
    EXPECT_EQ(Get("u-3", nullptr, &m), 0);
    EXPECT_EQ(Value(m, "SPACE"), "/dev/md4");
    VLIBCSzHashFree(m);
}

TEST_F(VSpaceLayer, SpaceRecordsGetTheirLayers)
{
    sb.Write(kStatus, "u-2=\"SPACE:/dev/vg1/volume_2,SNAPSHOT_ORG:/dev/mapper/o2,FCACHE:/dev/mapper/c2,"
                      "REFERENCE:/volume2\"\nu-1=\"SPACE:/dev/md2,HA:/dev/drbd0,REFERENCE:/volume1\"\n");
    SPACE_INFO s{};
    snprintf(s.szPath, sizeof(s.szPath), "/dev/vg1/volume_2");
    snprintf(s.szReference, sizeof(s.szReference), "/volume2");
    ASSERT_EQ(VELMVSpaceInfoCheck(&s), 0);
    EXPECT_STREQ(s.szTopLayerPath, "/dev/mapper/c2");
    EXPECT_STREQ(s.szSnapOriginPath, "/dev/mapper/o2");
    int mask = -1;
    ASSERT_EQ(VELMVSpaceLayerNumGet(&s, &mask), 0);
    EXPECT_EQ(mask, VSPACE_TYPE_SNAPSHOT_ORG | VSPACE_TYPE_FCACHE);

    SPACE_INFO plain{};
    snprintf(plain.szPath, sizeof(plain.szPath), "/dev/md7");
    snprintf(plain.szReference, sizeof(plain.szReference), "/volume7");
    snprintf(plain.szTopLayerPath, sizeof(plain.szTopLayerPath), "stale");
    ASSERT_EQ(VELMVSpaceInfoCheck(&plain), 0);
    EXPECT_STREQ(plain.szTopLayerPath, "");
    ASSERT_EQ(VELMVSpaceLayerNumGet(&plain, &mask), 0);
    EXPECT_EQ(mask, 0);
    PVLIB_SZHASH m = nullptr;
    ASSERT_EQ(VELMVSpaceCommonInputGet(&plain, nullptr, &m), 0);
    EXPECT_EQ(m->nItems, 2);
    EXPECT_EQ(Value(m, "SPACE"), "/dev/md7");
    EXPECT_EQ(Value(m, "REFERENCE"), "/volume7");
    VELMVSpaceCommonInputFree(nullptr, m);
    EXPECT_EQ(VELMVSpaceInfoCheck(nullptr), 0);

    char top[8] = "x";
    PVLIB_SZHASH layers = Map({"SPACE", "/dev/md2", "HA", "/dev/drbd0"});
    EXPECT_EQ(VSpaceLayerDevGet(layers, VSPACE_TYPE_HA, top, sizeof(top)), -1);  // does not fit
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(VSpaceLayerDevGet(layers, VSPACE_TYPE_FCACHE, top, sizeof(top)), -1);
    EXPECT_STREQ(VSpaceLayerNameGet(VSPACE_TYPE_HA), "HA");
    EXPECT_EQ(VSpaceLayerNameGet(VSPACE_TYPE_ALL), nullptr);
    VLIBCSzHashFree(layers);
}

TEST_F(VSpaceLayer, DeleteOpenAndClose)
{
    EXPECT_EQ(VELMVSpaceLayerDelete("u-1", 1), 0);  // no file
    sb.Write(kStatus, "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\nu-2=\"SPACE:/dev/md3,HA:/dev/drbd1\"\n");
    ASSERT_EQ(VELMVSpaceLayerDelete("u-1", 1), 0);
    EXPECT_EQ(sb.Read(kStatus), "u-2=\"SPACE:/dev/md3,HA:/dev/drbd1\"\n");
    EXPECT_EQ(sb.Read(kCopy), sb.Read(kStatus));
    ASSERT_EQ(VELMVSpaceLayerDelete("u-9", 0), 0);

    FILE *lock = nullptr;
    FILE *fp = VELMVSpaceLayerOpen(&lock, "a");
    ASSERT_NE(fp, nullptr);
    ASSERT_NE(lock, nullptr);
    fputs("u-3=\"SPACE:/dev/md4,FCACHE:/dev/c\"\n", fp);
    VELMVSpaceLayerClose(fp, &lock);  // a write handle is archived on close
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(sb.Read(kCopy), sb.Read(kStatus));
    EXPECT_NE(sb.Read(kCopy).find("u-3="), std::string::npos);

    ASSERT_EQ(VELMVSpaceLayerDelete(nullptr, 0), 0);
    EXPECT_FALSE(sb.Exists(kStatus));
    EXPECT_NE(sb.Read(kCopy).find("u-3="), std::string::npos);  // not archived
    EXPECT_EQ(VELMVSpaceLayerOpen(&lock, "r"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_EQ(lock, nullptr);
}

// A removal of a key that fails (the rewritten file cannot be put in place) is no removal:
// the call fails and the copy kept over a restart is not made again from the file.
TEST_F(VSpaceLayer, KeyRemovalThatFailsFailsAndArchivesNothing)
{
    const std::string both = "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\nu-2=\"SPACE:/dev/md3,HA:/dev/drbd1\"\n";
    sb.Write(kStatus, both);
    sb.Write(kCopy, "old copy\n");
    gFailRenameTo = sb.Path(kStatus);
    const int rc = VELMVSpaceLayerDelete("u-1", 1);
    gFailRenameTo.clear();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(sb.Read(kStatus), both);
    EXPECT_EQ(sb.Read(kCopy), "old copy\n");
    ASSERT_EQ(VELMVSpaceLayerDelete("u-1", 1), 0);
    EXPECT_EQ(sb.Read(kCopy), "u-2=\"SPACE:/dev/md3,HA:/dev/drbd1\"\n");
}

TEST_F(VSpaceLayer, CopyThatCannotBeWrittenFailsNeitherWriterNorDelete)
{
    ASSERT_EQ(rmdir(sb.Path("/etc/space").c_str()), 0);
    sb.Write("/etc/space", "not a folder");
    PVLIB_SZHASH in = Map({"SPACE", "/dev/md2", "HA", "/dev/drbd0"});
    EXPECT_EQ(VELMVSpaceLayerSet("u-1", in), 0);
    VLIBCSzHashFree(in);
    EXPECT_EQ(sb.Read(kStatus), "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\n");
    EXPECT_EQ(VELMVSpaceLayerDelete("u-1", 1), 0);
    EXPECT_EQ(sb.Read(kStatus), "");
    EXPECT_EQ(sb.Read("/etc/space"), "not a folder");
}

// What another user plants at the names of the lock and the status file in /tmp (a link,
// a file of theirs, a folder, a second name of root's file) is set aside: the outside file
// stays, the layer file and its lock are made again by this system.
TEST_F(VSpaceLayer, PlantedFilesAreSetAsideNotFollowedOrTrusted)
{
    struct Case {
        const char *name;
        const char *at;
    } cases[] = {{"link", "/tmp/vspace_layer.lock"},  {"link", kStatus},
                 {"foreign", "/tmp/vspace_layer.lock"}, {"foreign", kStatus},
                 {"folder", "/tmp/vspace_layer.lock"},  {"folder", kStatus},
                 {"second name", "/tmp/vspace_layer.lock"}, {"second name", kStatus}};
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Write("/tmp/elsewhere", "u-1=\"SPACE:/dev/md2,HA:/dev/other\"\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + c.at);
        for (const char *f : {"/tmp/vspace_layer.lock", kStatus})
            std::filesystem::remove_all(sb.Path(f));
        std::string at = sb.Path(c.at);
        if (std::string(c.name) == "link") {
            ASSERT_EQ(symlink(sb.Path("/tmp/elsewhere").c_str(), at.c_str()), 0);
        } else if (std::string(c.name) == "second name") {
            // Root's own file of /tmp another user named so where hard links are not protected.
            velmtest::PlantSecondNameOfRootsFile(at, "u-1=\"SPACE:/dev/md2,HA:/dev/other\"\n");
        } else if (std::string(c.name) == "foreign") {
            sb.Write(c.at, "u-1=\"SPACE:/dev/md2,HA:/dev/other\"\n", 0644);
            ASSERT_EQ(chown(at.c_str(), 4321, 4321), 0);
        } else {
            sb.Mkdir(c.at);
        }
        PVLIB_SZHASH m = VLIBCSzHashAlloc(256);
        EXPECT_EQ(Get("u-1", nullptr, &m), -1) << "nothing planted is read";
        VLIBCSzHashFree(m);
        PVLIB_SZHASH in = Map({"SPACE", "/dev/md2", "HA", "/dev/drbd0"});
        EXPECT_EQ(VELMVSpaceLayerSet("u-1", in), 0);
        VLIBCSzHashFree(in);
        EXPECT_EQ(sb.Read("/tmp/elsewhere"), "u-1=\"SPACE:/dev/md2,HA:/dev/other\"\n");
        EXPECT_EQ(sb.Read(kStatus).find("other"), std::string::npos);
        for (const char *f : {"/tmp/vspace_layer.lock", kStatus}) {
            struct stat st;
            ASSERT_EQ(lstat(sb.Path(f).c_str(), &st), 0) << f;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
            EXPECT_EQ(st.st_uid, 0u) << f;
        }
        EXPECT_EQ(VELMVSpaceLayerDelete(nullptr, 0), 0);
    }
}

/* A child process that holds the layer lock until told to let go. */
class LockHolder {
public:
    explicit LockHolder(int mode)
    {
        if (pipe(ready_) != 0 || pipe(release_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            FILE *lock = nullptr;
            char c = VELMVSpaceLayerLock(mode, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready_[1], &c, 1);
            (void)!read(release_[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        held_ = read(ready_[0], &c, 1) == 1 && c == 'y';
    }
    ~LockHolder()
    {
        char c = 'x';
        (void)!write(release_[1], &c, 1);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
            close(fd);
    }
    bool Held() const { return held_; }

private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// Where hard links are not protected another user can give the lock file a second name
// (root makes it here): it stays the lock its holder holds, never made anew beside it.
TEST_F(VSpaceLayer, ASecondNameOfTheHeldLockLetsNoSecondHolderIn)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    PLATClockVirtual(1000);
    LockHolder writer(VSPACE_LOCK_EXCLUSIVE);
    ASSERT_TRUE(writer.Held());
    struct stat held, now;
    ASSERT_EQ(stat(sb.Path("/tmp/vspace_layer.lock").c_str(), &held), 0);
    ASSERT_EQ(link(sb.Path("/tmp/vspace_layer.lock").c_str(), sb.Path("/tmp/second").c_str()), 0);
    FILE *lock = nullptr;
    EXPECT_EQ(VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, &lock), -1);
    EXPECT_EQ(lock, nullptr);
    ASSERT_EQ(stat(sb.Path("/tmp/vspace_layer.lock").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, held.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
}

TEST_F(VSpaceLayer, SharedAndExclusiveHoldersInOtherProcesses)
{
    sb.Write("/tmp/vspace_layer.lock", "left alone\n", 0600);
    PLATClockVirtual(1000);
    {
        LockHolder reader(VSPACE_LOCK_SHARED);
        ASSERT_TRUE(reader.Held());
        FILE *lock = nullptr;
        ASSERT_EQ(VELMVSpaceLayerLock(VSPACE_LOCK_SHARED, &lock), 0);  // readers share
        VELMVSpaceLayerUnlock(&lock);
        unsigned long before = PLATPauseCount();
        EXPECT_EQ(VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, &lock), -1);
        EXPECT_EQ(PLATPauseCount() - before, 201u);
        EXPECT_EQ(lock, nullptr);
    }
    {
        LockHolder writer(VSPACE_LOCK_EXCLUSIVE);
        ASSERT_TRUE(writer.Held());
        unsigned long long before = PLATPauseTotalMs();
        PVLIB_SZHASH m = VLIBCSzHashAlloc(256);
        sb.Write(kStatus, "u-1=\"SPACE:/dev/md2,HA:/dev/drbd0\"\n");
        EXPECT_EQ(Get("u-1", nullptr, &m), -1);  // gives up after about ten seconds
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_LOCK_BUSY);
        EXPECT_GE(PLATPauseTotalMs() - before, 10000u);
        EXPECT_LE(PLATPauseTotalMs() - before, 10100u);
        VLIBCSzHashFree(m);
    }
    FILE *lock = nullptr;
    ASSERT_EQ(VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, &lock), 0);
    VELMVSpaceLayerUnlock(&lock);
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/tmp/vspace_layer.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sb.Read("/tmp/vspace_layer.lock"), "left alone\n");  // opening does not empty it
    unlink(sb.Path("/tmp/vspace_layer.lock").c_str());
    ASSERT_EQ(VELMVSpaceLayerLock(VSPACE_LOCK_SHARED, &lock), 0);
    VELMVSpaceLayerUnlock(&lock);
    ASSERT_EQ(stat(sb.Path("/tmp/vspace_layer.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(VELMVSpaceLayerLock(0, &lock), -1);
}

}  // namespace
