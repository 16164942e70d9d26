// Real attributes of a path (user.* names on this host's file system), the HFS+ fork
// file, the EA directories, the opening of companions and the archive bit, with the
// effective user given back on every road.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "ea/ea_int.hpp"
#include "ea_ext4.hpp"
#include "ea_fixture.hpp"
#include "fakes.hpp"
#include "platform/fattr.h"
#include "velm/fs.h"
#include "vlib/fileutil.h"
#include "vlib/szlist.h"

namespace {

// The cases compare geteuid() with this id after a call, to show that the call gave the effective
// user back.
const uid_t kNobody = 65534;

// Runs the case's calls unprivileged, as the services that call them do; root is taken
// only inside the calls, and each must give it back.
class Unprivileged {
public:
    // Only the effective id changes. The real and saved ids of a test started as root stay 0,
    // which lets the calls under test, and the destructor, take root again. When the drop is
    // refused Ok() is false, and a case must stop there, as its later checks of geteuid() would
    // mean nothing.
    Unprivileged() { ok_ = seteuid(kNobody) == 0; }
    // Runs as well when an ASSERT leaves the case early, so root is back before the fixture is
    // torn down.
    ~Unprivileged() { EXPECT_EQ(seteuid(0), 0); }
    bool Ok() const { return ok_; }

private:
    bool ok_;
};

class EaXattr : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    velmtest::Ext4Image ext4;
    // The order matters: the image is mounted on /v before /v/s is made, so that the folder lies
    // inside the image and not under the mount point. A skip here also keeps the case's body from
    // running.
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        sb.Mkdir("/v");
        if (!ext4.Mount(P("/ext4.img"), P("/v")))
            GTEST_SKIP() << "no ext4 image: " << ext4.Why();
        sb.Mkdir("/v/s");
        // Set with chmod because the umask does not cut it; an unprivileged caller may then create
        // entries here itself.
        chmod(P("/v/s").c_str(), 0777);
        // Probes with the plain system call, so a host without user.* attributes skips the case
        // instead of failing it. The probe is taken off again below.
        if (setxattr(P("/v").c_str(), "user.velm.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the sandbox's file system keeps no user.* attributes: " << strerror(errno);
        removexattr(P("/v").c_str(), "user.velm.probe");
    }
    // Writes one line such as "hfsplus /v/s". The folder is named as the sandbox sees it, without
    // P().
    void Declare(const std::string &kind, const std::string &dir) { sb.Write("/simfs/kinds", kind + " " + dir + "\n"); }
    // The list goes in by address, so what is read and freed below is whatever pointer the call
    // left there. The names are copied into strings before the list is freed.
    std::vector<std::string> Names(const std::string &abs)
    {
        PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
        std::vector<std::string> out;
        EXPECT_EQ(VELMEAXattrEnum(P(abs).c_str(), &list), 0);
        for (int i = 0; i < list->nItem; i++)
            out.push_back(VLIBCSzListGet(list, i));
        VLIBCSzListFree(list);
        return out;
    }
    // Uses lstat, so a link answers for itself and not for its target. The mask drops the file
    // type and keeps the permission, set-id and sticky bits; a path that cannot be read gives 0.
    mode_t Mode(const std::string &abs)
    {
        struct stat st;
        return lstat(P(abs).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(EaXattr, AttributesAreSetListedAndRead)
{
    sb.Write("/v/s/f", "x");
    // A file without attributes is a success with an empty list, since Names also expects the
    // enumeration to return 0.
    EXPECT_EQ(Names("/v/s/f"), std::vector<std::string>{});
    ASSERT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), "user.one", "value", 5, 0), 0);
    // A value of no bytes is still an attribute: it must show up in the listing below.
    ASSERT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), "user.two", "", 0, 0), 0);
    EXPECT_EQ(Names("/v/s/f"), (std::vector<std::string>{"user.one", "user.two"}));
    char buf[16];
    // A null buffer of size 0 asks for the length alone, here 5. A null buffer with a size other
    // than 0 is a bad call and is refused further down.
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), "user.one", nullptr, 0), 5);
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), "user.one", buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf, 5), "value");
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), "user.none", buf, sizeof(buf)), -1);
    // XATTR_CREATE must fail because user.one exists already; with flags 0 the same call would
    // replace the value.
    EXPECT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), "user.one", "v", 1, XATTR_CREATE), -1);
    EXPECT_EQ(VELMEAXattrGet(nullptr, "user.one", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), "user.one", nullptr, 4), -1);
    // The address is valid but the list behind it is null: the caller has to allocate the list
    // first.
    PVLIB_SZLIST none = nullptr;
    EXPECT_EQ(VELMEAXattrEnum(P("/v/s/f").c_str(), &none), -1);
}

TEST_F(EaXattr, AnHfsFolderKeepsNamesWithoutNamespaceAsUserNames)
{
    Declare("hfsplus", "/v/s");
    sb.Write("/v/s/f", "x");
    // Only the folder was declared; the file takes its kind from the folder above it.
    EXPECT_EQ(VELMGetFSType(P("/v/s/f").c_str(), 0), FS_TYPE_HFSPLUS);
    ASSERT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), "com.apple.metadata", "m", 1, 0), 0);
    char buf[8];
    // Asks the kernel directly to see the name on disk. Linux takes no name outside its known
    // namespaces, so "com.apple.metadata" is stored as "user.com.apple.metadata", and the listing
    // below must give it back without the prefix.
    EXPECT_EQ(getxattr(P("/v/s/f").c_str(), "user.com.apple.metadata", buf, sizeof(buf)), 1);
    EXPECT_EQ(Names("/v/s/f"), std::vector<std::string>{"com.apple.metadata"});
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), "com.apple.metadata", buf, sizeof(buf)), 1);
}

TEST_F(EaXattr, DeclaredKindsAnswerThroughStatfs)
{
    // The last entry lies inside the one before it: /v/hfs/inner must answer vfat although its
    // parent answers hfsplus.
    sb.Write("/simfs/kinds", "vfat /v/fat\nntfs /v/ntfs\ncifs /v/cifs\nhfsplus /v/hfs\nvfat /v/hfs/inner\n");
    // /v/hfs is not in this list; it comes into being as the parent of /v/hfs/inner.
    for (const char *d : {"/v/fat", "/v/ntfs", "/v/cifs", "/v/hfs/inner", "/v/plain"})
        sb.Mkdir(d);
    EXPECT_EQ(VELMGetFSType(P("/v/fat").c_str(), 0), FS_TYPE_VFAT);
    EXPECT_EQ(VELMGetFSType(P("/v/ntfs").c_str(), 0), FS_TYPE_NTFS);
    EXPECT_EQ(VELMGetFSType(P("/v/cifs").c_str(), 0), FS_TYPE_CIFS);
    EXPECT_EQ(VELMGetFSType(P("/v/hfs").c_str(), 0), FS_TYPE_HFSPLUS);
    EXPECT_EQ(VELMGetFSType(P("/v/hfs/inner").c_str(), 0), FS_TYPE_VFAT);
    // "/v/fatter" begins with the text "/v/fat", so a comparison that did not stop at a slash
    // would answer vfat here.
    EXPECT_EQ(VELMGetFSType(P("/v/fatter").c_str(), 0), -1) << "missing, and no prefix of a declared name";
    // An undeclared folder shows the real file system, the ext4 image. ext2, ext3 and ext4 share
    // one statfs magic number, hence the ext3 answer.
    EXPECT_EQ(VELMGetFSType(P("/v/plain").c_str(), 0), FS_TYPE_EXT3);
}

TEST_F(EaXattr, TheForkIsTheRsrcFileAndTheModeComesBack)
{
    Declare("hfsplus", "/v/s");
    sb.Write("/v/s/f", "x", 0644);
    char buf[64];
    // Cleared first, so that the ENODATA checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, ENODATA);
    {
        // The inner block ends the unprivileged part, so the checks and the Mkdir after it run as
        // root again.
        Unprivileged nobody;
        ASSERT_TRUE(nobody.Ok());
        // Replacing needs an existing fork. The refusal must leave none behind, or the
        // XATTR_CREATE that follows would fail with EEXIST.
        EXPECT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, "fork!", 5, XATTR_REPLACE), -1);
        EXPECT_EQ(errno, ENODATA);
        ASSERT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, "fork!", 5, XATTR_CREATE), 0);
        EXPECT_EQ(geteuid(), kNobody);
        EXPECT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, "again", 5, XATTR_CREATE), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, nullptr, 0), 5);
        // A buffer of 4 bytes for a fork of 5 is refused, not filled with a cut value; both errno
        // and the library's own error tell the caller so.
        EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, buf, 4), -1);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_TOO_LARGE);
        EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, buf, sizeof(buf)), 5);
        EXPECT_EQ(std::string(buf, 5), "fork!");
        EXPECT_EQ(geteuid(), kNobody);
    }
    EXPECT_EQ(Mode("/v/s/f"), 0644u);
    // The simulated file system keeps the fork of /v/s/f in a plain file at the same path below
    // /simfs/rsrc. The refused "again" must not have reached it.
    EXPECT_EQ(sb.Read("/simfs/rsrc/v/s/f"), "fork!");
    sb.Mkdir("/v/s/d");
    // A folder and a missing path both give "no file", unlike a regular file without a fork, which
    // gives ENODATA above.
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/d").c_str(), VELM_EA_XATTR_RFORK, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/none").c_str(), VELM_EA_XATTR_RFORK, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
}

/* One call of the fork's rewrite made to fail, once; a write fails after half its bytes,
 * as on a volume that fills. */
class ForkCallFails {
public:
    enum Call { kNone, kOpen, kRead, kWrite, kTruncate, kSync };
    // Replaces the global table of calls that the fork code goes through, after saving it for the
    // destructor. One object may live at a time, because the armed call and the real table are
    // shared statics.
    explicit ForkCallFails(Call call) : saved_(velm::ea::gForkCalls)
    {
        Which() = call;
        Real() = saved_;
        velm::ea::gForkCalls = {Open, Read, Write, Truncate, Sync};
    }
    ~ForkCallFails() { velm::ea::gForkCalls = saved_; }
    // A copy would put the saved table back a second time, perhaps while another object has its
    // own calls in place.
    ForkCallFails(const ForkCallFails &) = delete;
    ForkCallFails &operator=(const ForkCallFails &) = delete;

private:
    // The table holds plain functions without an object, so their state has to be static; the
    // constructor sets it anew for each object.
    static Call &Which()
    {
        static Call which;
        return which;
    }
    static velm::ea::ForkCalls &Real()
    {
        static velm::ea::ForkCalls real;
        return real;
    }
    // Disarms itself before failing, so later calls of the same kind go through, among them those
    // that put the old bytes back.
    static bool FailsNow(Call call)
    {
        if (Which() != call)
            return false;
        Which() = kNone;
        errno = call == kWrite ? ENOSPC : EIO;
        return true;
    }
    static int Open(const char *szPath, int flags) { return FailsNow(kOpen) ? -1 : Real().open(szPath, flags); }
    static ssize_t Read(int fd, void *pBuf, size_t cb, off_t off)
    {
        return FailsNow(kRead) ? -1 : Real().pread(fd, pBuf, cb, off);
    }
    static ssize_t Write(int fd, const void *pBuf, size_t cb, off_t off)
    {
        // Half the bytes really reach the file before the failure: a write of 84 leaves 42 behind,
        // one of 5 leaves 2. A write of a single byte leaves nothing.
        if (Which() == kWrite && cb > 1 && Real().pwrite(fd, pBuf, cb / 2, off) != (ssize_t)(cb / 2))
            return -1;
        return FailsNow(kWrite) ? -1 : Real().pwrite(fd, pBuf, cb, off);
    }
    static int Truncate(int fd, off_t size) { return FailsNow(kTruncate) ? -1 : Real().ftruncate(fd, size); }
    static int Sync(int fd) { return FailsNow(kSync) ? -1 : Real().fsync(fd); }
    velm::ea::ForkCalls saved_;
};

TEST_F(EaXattr, AForkWhoseRewriteFailsAtAnyCallKeepsItsOldBytes)
{
    Declare("hfsplus", "/v/s");
    sb.Write("/v/s/f", "x", 0644);
    const std::string old = "the old fork, of some length";
    // The old fork has 28 bytes. The value of 5 is shorter, so old bytes remain past its end until
    // the file is cut; the one of 84 is longer, so a failed rewrite must also take the added
    // length back.
    for (const std::string &value : {std::string("short"), std::string(3 * old.size(), 'n')})
        for (auto call : {ForkCallFails::kOpen, ForkCallFails::kRead, ForkCallFails::kWrite, ForkCallFails::kTruncate,
                          ForkCallFails::kSync}) {
            SCOPED_TRACE("call " + std::to_string(call) + ", " + std::to_string(value.size()) + " bytes");
            // Each round ends with a successful rewrite, so the old bytes have to be laid down
            // again.
            sb.Write("/simfs/rsrc/v/s/f", old);
            {
                // Lives only for the failing call; the real functions are back before the fork is
                // read and set again.
                ForkCallFails fails(call);
                EXPECT_EQ(-1, VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, value.data(), value.size(), 0));
            }
            EXPECT_EQ(old, sb.Read("/simfs/rsrc/v/s/f"));
            EXPECT_EQ(0644u, Mode("/v/s/f"));
            // The same request must now succeed, which shows that the failure left nothing that
            // blocks a later rewrite.
            ASSERT_EQ(0, VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, value.data(), value.size(), 0));
            EXPECT_EQ(value, sb.Read("/simfs/rsrc/v/s/f"));
        }
}

TEST_F(EaXattr, EaDirectoriesAreMadeAsRootWithTheAclTool)
{
    // Replaces the plain fake from SetUp with one whose rule notes where its targets lead, which
    // SeenTargets reads below.
    fakes.Install(VELM_EA_ACLTOOL, {velmtest::SeenTargetsRule()});
    Unprivileged nobody;
    ASSERT_TRUE(nobody.Ok());
    // With 1 the missing parent @eaDir is made too; the 0 used further down asks for the last
    // folder alone.
    ASSERT_EQ(VELMEAMkdir(1, P("/v/s/@eaDir/f").c_str()), 0);
    EXPECT_EQ(geteuid(), kNobody);
    // 0777 has to be exact, whatever the umask would have taken from a plain mkdir.
    EXPECT_EQ(Mode("/v/s/@eaDir"), 0777u);
    EXPECT_EQ(Mode("/v/s/@eaDir/f"), 0777u);
    // The tool is given each folder made through its descriptor.
    for (const auto &call : fakes.Calls(VELM_EA_ACLTOOL)) {
        ASSERT_EQ(call.size(), 2u);
        EXPECT_EQ(call[0], "-set-eadir-acl");
        EXPECT_EQ(call[1].rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0), 0u) << call[1];
    }
    // The descriptors resolve to the folders themselves, and the order shows that the parent gets
    // its ACL before the child.
    EXPECT_EQ(velmtest::SeenTargets(fakes, sb, VELM_EA_ACLTOOL),
              (std::vector<std::string>{"-set-eadir-acl", P("/v/s/@eaDir"), "-set-eadir-acl", P("/v/s/@eaDir/f")}));
    ASSERT_EQ(VELMEAMkdir(0, P("/v/s/@eaDir").c_str()), 0) << "an existing directory is no failure";
    // With 1 a parent has to be split off the path, and a name without a slash has none.
    EXPECT_EQ(VELMEAMkdir(1, "noslash"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEAMkdir(0, nullptr), -1);
    EXPECT_EQ(geteuid(), kNobody);
}

TEST_F(EaXattr, APlantedLinkIsNoEaDirectory)
{
    sb.Mkdir("/elsewhere");
    // 0700 differs from the 0777 given to EA directories, so a chmod that went through the link
    // would show in the check below.
    chmod(P("/elsewhere").c_str(), 0700);
    ASSERT_EQ(symlink(P("/elsewhere").c_str(), P("/v/s/@eaDir").c_str()), 0);
    EXPECT_EQ(VELMEAMkdir(1, P("/v/s/@eaDir/f").c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_MKDIR);
    // Opening a companion makes its directories on the way, so it must stop at the planted link as
    // well.
    EXPECT_EQ(VELMEAOpen(1, P("/v/s/f").c_str(), VELM_EA_STREAM, O_RDWR | O_CREAT, 0), -1);
    EXPECT_EQ(Mode("/elsewhere"), 0700u);
    EXPECT_TRUE(sb.List("/elsewhere").empty());
    // A regular file in the directory's place is an error even with 0, where an existing directory
    // is accepted.
    sb.Write("/v/t/@eaDir", "a file");
    EXPECT_EQ(VELMEAMkdir(0, P("/v/t/@eaDir").c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_MKDIR);
}

TEST_F(EaXattr, AnHfsEaDirectoryIsInvisibleToTheFinder)
{
    Declare("hfsplus", "/v/s");
    ASSERT_EQ(VELMEAMkdir(0, P("/v/s/@eaDir").c_str()), 0);
    uint8_t fi[32];
    ASSERT_EQ(VELMEAXattrGet(P("/v/s/@eaDir").c_str(), VELM_EA_XATTR_FINDERINFO, fi, sizeof(fi)), 32);
    std::vector<uint8_t> want(32, 0);
    // Byte 8 is the high byte of the big-endian Finder flags, in which 0x4000 means invisible. The
    // other 31 bytes must be zero.
    want[8] = 0x40;
    EXPECT_EQ(std::vector<uint8_t>(fi, fi + 32), want);
}

TEST_F(EaXattr, CompanionsOpenCreatedOrNot)
{
    sb.Write("/v/s/f", "data");
    // With 1 the companion is a file beside the others, named f@VelmEAStream; with 0, as below, it
    // lies in a folder of its own, @eaDir/f. The missing folders are made in both cases.
    int fd = VELMEAOpen(1, P("/v/s/f").c_str(), VELM_EA_STREAM, O_RDWR | O_CREAT, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(sb.Exists("/v/s/@eaDir/f@VelmEAStream"));
    fd = VELMEAOpen(0, P("/v/s/f").c_str(), "VELM@thumb", O_RDWR | O_CREAT, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(sb.Exists("/v/s/@eaDir/f/VELM@thumb"));
    errno = 0;
    // Without O_CREAT a missing companion is reported as ENOENT and not made.
    EXPECT_EQ(VELMEAOpen(1, P("/v/s/f").c_str(), VELM_EA_RESOURCE, O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VELMEAOpen(1, P("/v/s/f").c_str(), nullptr, O_RDONLY, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);

    // This kind needs no companion name, as its file is "._f" next to f; the null name refused
    // just above is therefore valid here.
    EXPECT_EQ(VELMEAOpen(1, P("/v/s/f").c_str(), nullptr, O_RDONLY, VELM_EA_KIND_AD), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    sb.Write("/v/s/._f", "ad");
    fd = VELMEAOpen(1, P("/v/s/f").c_str(), nullptr, O_RDONLY, VELM_EA_KIND_AD);
    ASSERT_GE(fd, 0);
    close(fd);
    // A link in a companion's place is not followed.
    ASSERT_EQ(symlink(P("/v/s/f").c_str(), P("/v/s/@eaDir/f@VelmResource").c_str()), 0);
    EXPECT_EQ(VELMEAOpen(1, P("/v/s/f").c_str(), VELM_EA_RESOURCE, O_RDWR, 0), -1);
    // The link pointed at the data file and the open asked for writing, so unchanged data shows
    // that nothing was cut or written through it.
    EXPECT_EQ(sb.Read("/v/s/f"), "data");
}

TEST_F(EaXattr, TheArchiveBitIsKeptWhereTheExtendedStatusReportsIt)
{
    sb.Write("/v/s/f", "data");
    sb.Mkdir("/simkernel");
    ASSERT_EQ(VELMEAArchiveBitSet(P("/v/s/f").c_str()), 0);
    VELMSTAT st;
    // Zeroed, so the archive bit found below must have come from the call.
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(VLIBCFileStat(P("/v/s/f").c_str(), VELMST_BASIC | VELMST_ATTR, &st), 0);
    EXPECT_EQ(st.st_ext[0], VELM_FATTR_ARCHIVE);
    // The whole text is compared: one mark gives one line, and the path in it is the sandbox's,
    // not the host's.
    EXPECT_EQ(sb.Read("/simkernel/journal"), "0x202\t/v/s/f\t0\n");
    EXPECT_EQ(VELMEAArchiveBitSet(P("/v/s/missing").c_str()), -1);
}

// What is planted in a file's place in a share is not marked: a link is not followed (its
// target keeps its bits) and a FIFO is neither waited on nor marked.
TEST_F(EaXattr, TheArchiveBitFollowsNoLinkAndMarksOnlyFilesAndFolders)
{
    sb.Write("/etc/target", "root's");
    ASSERT_EQ(symlink(P("/etc/target").c_str(), P("/v/s/link").c_str()), 0);
    ASSERT_EQ(mkfifo(P("/v/s/fifo").c_str(), 0666), 0);
    sb.Mkdir("/v/s/folder");
    sb.Mkdir("/simkernel");
    EXPECT_EQ(VELMEAArchiveBitSet(P("/v/s/link").c_str()), -1);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a marking
    // that waited would hang the case.
    EXPECT_EQ(VELMEAArchiveBitSet(P("/v/s/fifo").c_str()), -1);
    EXPECT_EQ(VELMEAArchiveBitSet(P("/v/s/folder").c_str()), 0);
    VELMSTAT st = {};
    ASSERT_EQ(VLIBCFileStat(P("/etc/target").c_str(), VELMST_BASIC | VELMST_ATTR, &st), 0);
    EXPECT_EQ(st.st_ext[0], 0u);
    // Only the folder has a line; the refused link and FIFO must leave no entry.
    EXPECT_EQ(sb.Read("/simkernel/journal"), "0x202\t/v/s/folder\t0\n");
}

}  // namespace
