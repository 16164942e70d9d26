/*
 * Test support that seeds configuration files and share database records inside a sandbox, then
 * reads the outcome back through the share library or through Samba's testparm. Files are written
 * via box, while share calls use the library's own entry points. The testparm path runs the real
 * tool on the sandboxed smb.conf and turns its output into per-section key/value maps plus a list
 * of rejected parameter names.
 */
#include "share_fixture.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

namespace velmtest {

std::vector<std::string> Parsed::Names() const
{
    std::vector<std::string> names;
    for (const auto &s : sections)
        names.push_back(s.first);
    return names;
}

Shares::Shares()
{
    box.Mkdir("/usr/velm/etc");
    box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\n");
}

void Shares::Conf(const std::string &text)
{
    box.Write(VELM_SMB_CONF, text);
    // Backdating by an hour means a later rewrite gets a different mtime even if it lands within
    // the same second.
    SetMtime(VELM_SMB_CONF, time(nullptr) - 3600);
}

PVELMSHARE Shares::Get(const char *name)
{
    PVELMSHARE p = nullptr;
    // A failed lookup still releases whatever p holds and yields null; on success the caller
    // receives the pointer unfreed.
    if (VELMShareGet(name, &p) != 0) {
        VELMShareFree(p);
        return nullptr;
    }
    return p;
}

int Shares::SetAndDump(const VELMSHARE &share)
{
    DbHolder db;
    db.p = VELMShareDBOpenDefault();
    if (!db.p)
        return -1;
    if (VELMShareDBSet(db.p, nullptr, &share) != 0)
        return -1;
    return VELMShareDBDump(db.p);
}

void Shares::Plant(const std::string &key, const std::string &value)
{
    VLIB_BDB *db = VLIBCBdbOpen(DbFile().c_str(), O_RDWR, 0);
    ASSERT_NE(nullptr, db);
    // The stored key includes its terminating NUL, hence the +1, while the value is written at its
    // exact length without one.
    EXPECT_EQ(0, VLIBCBdbSet(db, key.c_str(), key.size() + 1, value.data(), value.size()));
    VLIBCBdbClose(db);
}

std::vector<std::string> Shares::Enum(int mask)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    std::vector<std::string> names;
    // The list goes in by address, so the loop and the free use whatever pointer the call leaves.
    // A failure gives the single entry "<failed>", distinct from an empty result.
    if (VELMShareEnum(&list, mask) >= 0)
        for (int i = 0; i < list->nItem; i++)
            names.push_back(VLIBCSzListGet(list, i));
    else
        names.push_back("<failed>");
    VLIBCSzListFree(list);
    return names;
}

bool Shares::HaveTestparm()
{
    return access("/usr/bin/testparm", X_OK) == 0;
}

static std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

Parsed Shares::Testparm() const
{
    Parsed p;
    const std::string errFile = box.Path("/.testparm.err");
    const std::string cmd = "/usr/bin/testparm -s --suppress-prompt '" + box.Path(VELM_SMB_CONF) +
                            "' 2>'" + errFile + "'";
    FILE *fp = popen(cmd.c_str(), "r");
    if (!fp)
        return p;
    char buf[4096];
    while (fgets(buf, sizeof(buf), fp))
        p.out += buf;
    // This is the raw wait status, not an exit code. pclose also waits for the command to end, so
    // the error file is complete when read next.
    p.status = pclose(fp);
    p.err = ReadHostFile(errFile);
    std::string section;
    size_t start = 0;
    while (start < p.out.size()) {
        size_t nl = p.out.find('\n', start);
        std::string line = p.out.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? p.out.size() : nl + 1;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            // Indexing creates the entry, so a section with no parameters is still recorded.
            p.sections[section];
            continue;
        }
        // Splits at the first " = ": "path = /a = b" gives key "path" and value "/a = b". Trimming
        // turns "comment = " into "comment =", which has no separator and becomes a key marked
        // "<no value>".
        size_t eq = t.find(" = ");
        if (eq != std::string::npos)
            p.sections[section][t.substr(0, eq)] = t.substr(eq + 3);
        else
            p.sections[section][t] = "<no value>";
    }
    const std::string tag = "Ignoring unknown parameter \"";
    // Collects the quoted names in order of appearance, repeats included.
    for (size_t at = p.err.find(tag); at != std::string::npos; at = p.err.find(tag, at + 1)) {
        size_t b = at + tag.size(), e = p.err.find('"', b);
        p.unknown.push_back(p.err.substr(b, e - b));
    }
    return p;
}

const std::set<std::string> &Shares::ApplianceKeys()
{
    static const std::set<std::string> keys = {
        "forbidden",          "encryption",         "autodecrypt",
        "lenEncKey",          "fileindex",          "mediaindex",
        "edit velmacl",       "enable recycle bin", "recycle bin admin only",
        "ftp disable list",   "ftp disable modify", "ftp disable download"};
    return keys;
}

VELMSHARE ShareTemplate(const char *name, const char *path)
{
    VELMSHARE t = {};
    // The struct borrows both strings without copying, so they must outlive it and not be modified
    // through it.
    t.szName = const_cast<char *>(name);
    t.szPath = const_cast<char *>(path);
    t.fType = VELM_SHARE_RW;
    t.browseable = 1;
    t.lenEncKey = 32;
    return t;
}

}  // namespace velmtest
