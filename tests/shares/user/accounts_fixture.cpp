/*
 * Builds the small appliance that the account tests run against and gives them ways to look into
 * its cache files. The constructor fixes the clock and writes the account files; the destructor
 * restores the clock and the library's error state. File times are set relative to the fixed
 * clock, so a test can make a source newer than a cache with SetMtime(). The Db functions open a
 * cache file directly, past the look-ups, and report a failure as text that a comparison will
 * show.
 */
#include "accounts_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "platform/clock.h"
#include "vlib/bdb.h"
#include "vlib/error.h"

namespace velmtest {

// The error code, file and line are saved before the body runs, as its calls may change them.
Accounts::Accounts()
    : savedErr_(VLIBCErrGet()), savedErrFile_(VLIBCErrFileGet()), savedErrLine_(VLIBCErrLineGet())
{
    PLATClockVirtual(kAccountsNow);
    box.Mkdir("/tmp/lock");
    box.Mkdir("/usr/velm/etc/private");
    box.Mkdir("/var/run");
    box.Mkdir("/dev");
    EXPECT_EQ(symlink("/dev/null", box.Path("/dev/null").c_str()), 0);
    box.LinkTool("/bin/cp", "cp");
    WriteAccounts();
    fakes.Install("/usr/velm/bin/velmlogset1");
}

Accounts::~Accounts()
{
    PLATClockReal();
    VLIBCErrSetEx(savedErr_, savedErrFile_, savedErrLine_);
}

// Can be called again within a test to go back to the starting accounts, file times included.
void Accounts::WriteAccounts()
{
    // Ann's description holds separators on purpose, and Bob has a capital letter and no
    // description.
    box.Write("/etc/passwd",
              "root:x:0:0:root:/root:/bin/sh\n"
              "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
              "ann:x:1026:100:Ann;,Smith;;jr:/var/services/homes/ann:/bin/sh\n"
              "Bob:x:1027:100::/var/services/homes/Bob:/sbin/nologin\n"
              "nobody:x:65534:65534:nobody:/:/sbin/nologin\n");
    box.Write("/etc/shadow",
              "root:*:10933:0:99999:7:::\n"
              "admin:$1$abc$adminhash:19000:0:99999:7:::\n"
              "ann:$6$salt$annhash:19000:::::19800:\n"
              "Bob:$6$s$bobhash:19000:5:3:7:::\n"
              "nobody:*:10933:0:99999:7:::\n",
              0600);
    // The index is one above Bob's 1027. Bob has no line here, and ann's note contains the field
    // separator.
    box.Write("/etc/velmuser.conf",
              "#$_@UID__INDEX@_$1028$\n"
              "admin:0:\n"
              "ann:5:note one:more\n");
    box.Write("/usr/velm/etc/private/smbpasswd",
              "ann:1026:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA:0123456789ABCDEF0123456789ABCDEF:[U    "
              "      ]:LCT-00000000:\n"
              "Bob:1027:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:FEDCBA9876543210FEDCBA9876543210:[U   "
              "       ]:LCT-00000000:\n",
              0600);
    box.Write("/etc/velmappprivilege.conf", "#user:items\nann:a;,b:c\n");
    // BOB differs in case from the account Bob, and ghost has no account at all.
    box.Write("/etc/group",
              "administrators:x:101:admin\n"
              "users:x:100:ann,BOB,nobody,ghost\n"
              "#$_@GID__INDEX@_$65600$\n");
    box.Write("/etc/group_desc", "administrators:System default admin group\nusers:Everyone\n");
    box.Write("/etc/velminfo.conf", "ldapbinded=\"no\"\nrunsamba=\"yes\"\n");
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"yes\"\n");
    // An hour before the fixed clock, which leaves room for a later change that is still not in
    // the future.
    const time_t t = kAccountsNow - 3600;
    for (const char *f : {"/etc/passwd", "/etc/shadow", "/etc/velmuser.conf",
                          "/usr/velm/etc/private/smbpasswd", "/etc/velmappprivilege.conf",
                          "/etc/group", "/etc/group_desc"})
        SetMtime(f, t);
}

void Accounts::SetMtime(const std::string &abs, time_t t) const
{
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(box.Path(abs).c_str(), &times), 0) << abs;
}

time_t Accounts::Mtime(const std::string &abs) const
{
    struct stat st;
    // A missing file gives -1, which no real file time here equals.
    return stat(box.Path(abs).c_str(), &st) == 0 ? st.st_mtime : (time_t)-1;
}

std::string Accounts::UserDbFile(const std::string &suffix) const
{
    return box.Path(std::string(VELM_USERDB_BASE) + suffix);
}

std::vector<std::string> Accounts::CacheNames(const std::string &liveBase, const std::string &tmpBase,
                                              const std::vector<std::string> &suffixes) const
{
    std::vector<std::string> at;
    // Three paths for each suffix: for .name.3810 in process 500, the live base with .name.3810,
    // then the temporary base with .500.name.3810 and .501.name.3810.
    for (const std::string &suffix : suffixes) {
        at.push_back(box.Path(liveBase + suffix));
        for (pid_t pid : {getpid(), getpid() + 1})
            at.push_back(box.Path(tmpBase + "." + std::to_string(pid) + suffix));
    }
    return at;
}

std::string Accounts::GroupDbFile(const std::string &suffix) const
{
    return box.Path(std::string("/tmp/.db.group") + suffix);
}

std::string Accounts::DbValue(const std::string &hostFile, const std::string &key, bool withNul,
                              int dup) const
{
    VLIB_BDB *db = VLIBCBdbOpen(hostFile.c_str(), O_RDWR, dup);
    if (!db)
        return "<no file>";
    void *buf = nullptr;
    size_t cb = 0;
    // The key ann is 3 bytes long, or 4 with its NUL. The value is copied by its length, so NULs
    // inside it survive, and before the buffer is freed.
    std::string out = VLIBCBdbGet(db, key.c_str(), key.size() + (withNul ? 1 : 0), &buf, &cb) == 0
                          ? std::string((char *)buf, cb)
                          : std::string("<absent>");
    VLIBCBdbFree(buf);
    VLIBCBdbClose(db);
    return out;
}

std::string Accounts::DbText(const std::string &hostFile, const std::string &key) const
{
    std::string value = DbValue(hostFile, key);
    // Without a NUL the whole text is kept, so the marks for a missing file or key come through
    // unchanged.
    return value.substr(0, value.find('\0'));
}

}  // namespace velmtest
