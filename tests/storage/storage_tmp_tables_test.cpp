// Tables and progress files in /tmp that other programs of the appliance write: each reader
// takes one only when it is root's regular file of one name closed to others and, where
// others may write /tmp, its maker's record names it. Whatever
// another user plants at the name (a link, a FIFO, a hard link to root's file, a file of
// theirs, root's file others can write, a link swapped in and out) says nothing: the reader
// answers as for a table it refused, never blocks, and the file outside keeps its bytes,
// mode and owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "planted.hpp"
#include "sandbox.hpp"
#include "velm/disk.h"
#include "velm/extdisk.h"
#include "velm/fs.h"
#include "velm/usb.h"
#include "velm/volume.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

struct Reader {
    const char *name;
    const char *table;
    const char *content;
    /* The reader's answer; ok tells whether it read the table. */
    std::function<void(bool &ok)> call;
    /* The error code a refused table leaves (0: the reader sets none of its own). */
    int refusedCode;
};

void PrintTo(const Reader &r, std::ostream *os)
{
    *os << r.name;
}

const Reader kReaders[] = {
    {"UsbDevEnum", "/tmp/usbtab", "lp0=1/2/4\n",
     [](bool &ok) {
         char *names[8];
         int needed = 0;
         int n = VELMUSBDevEnum(USB_DEV_PRINTER, names, sizeof(names), &needed);
         ok = n == 1;
         EXPECT_TRUE(n == 1 || n == -1) << n;
     },
     VLIB_ERR_ACCESS},
    {"UsbNumberByName", "/tmp/usbtab", "lp0=1/2/4\n",
     [](bool &ok) {
         int bus = 0, dev = 0;
         ok = VELMUSBIGetNumByName("lp0", &bus, &dev) == 0 && bus == 2 && dev == 4;
     },
     VLIB_ERR_ACCESS},
    {"SataDevEnum", "/tmp/satatab", "sds=1\n", [](bool &ok) { ok = VELMSataDevEnum() == 1; },
     VLIB_ERR_ACCESS},
    {"DiskPostfixNumber", "/tmp/usbguidtab", "sdq=GUID-Q\n",
     [](bool &ok) {
         int number = 0;
         int rc = VELMDiskDevGetPostfixNumber("sdq", &number, DISK_PORT_TYPE_USB);
         ok = rc == 0 && number == 3;
         if (!ok)
             EXPECT_EQ(number, -1);
     },
     VLIB_ERR_NOT_FOUND},
    {"MkfsProgress", "/tmp/mkfs.progress.md2", "5/10\n",
     [](bool &ok) {
         uint64_t done = 0, total = 0;
         ok = VELMFSMkfsStatusGet("/dev/md2", &done, &total) == 0 && done == 5 && total == 10;
     },
     VLIB_ERR_ACCESS},
};

class TmpTable : public ::testing::TestWithParam<Reader> {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
        sb.Write("/usr/velm/etc/usbno_guid.map", "3=GUID-Q\n");
        // Root's own file elsewhere holds a table that would be read through a link.
        sb.Write("/etc/secret", GetParam().content, 0600);
        outside = velmtest::StateOf(sb.Path("/etc/secret"));
        at = sb.Path(GetParam().table);
    }
    /* Calls the reader, bounded in time; whether it read the table. */
    bool Read()
    {
        bool ok = false;
        VLIBCErrSet(0);
        double t0 = velmtest::MonotonicSeconds();
        GetParam().call(ok);
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0) << "the reader blocked";
        return ok;
    }
    Sandbox sb;
    velmtest::HostFileState outside;
    std::string at;
};

}  // namespace

TEST_P(TmpTable, RootsOwnTableIsRead)
{
    sb.Write(GetParam().table, GetParam().content, 0644);
    EXPECT_TRUE(Read());
}

TEST_P(TmpTable, AnythingPlantedIsRefusedAndNothingOutsideChanges)
{
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        unlink(at.c_str());
        p.plant(at, sb.Path("/etc/secret"), GetParam().content);
        velmtest::LogCapture log;
        EXPECT_FALSE(Read());
        EXPECT_EQ(VLIBCErrGet(), GetParam().refusedCode);
        EXPECT_TRUE(log.Contains("refused")) << log.All();
        EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/secret")), outside);
    }
    // Root's own file of /tmp that another user named here where hard links are not protected.
    unlink(at.c_str());
    velmtest::PlantSecondNameOfRootsFile(at, GetParam().content);
    EXPECT_FALSE(Read());
    EXPECT_EQ(VLIBCErrGet(), GetParam().refusedCode);
}

TEST_P(TmpTable, ALinkSwappedInAndOutIsNeverRead)
{
    velmtest::PlantAsOther([&] {
        FILE *fp = fopen(at.c_str(), "w");
        return fp && fputs(GetParam().content, fp) >= 0 && fclose(fp) == 0;
    });
    velmtest::SwapLoop swap(at, sb.Path("/etc/secret"));
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(Read()) << "round " << i;
    EXPECT_GT(swap.Swaps(), 0);
    EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/secret")), outside);
}

INSTANTIATE_TEST_SUITE_P(Readers, TmpTable, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader> &i) { return std::string(i.param.name); });
