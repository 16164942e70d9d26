// A sandbox appliance with accounts, an smb.conf and the share database's folders, and
// the real testparm to read what the library writes.
#ifndef VELM_TEST_SHARE_FIXTURE_HPP
#define VELM_TEST_SHARE_FIXTURE_HPP

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../user/accounts_fixture.hpp"
#include "velm/share.h"

namespace velmtest {

struct ShareHolder {
    PVELMSHARE p = nullptr;
    ~ShareHolder() { VELMShareFree(p); }
};

struct DbHolder {
    PVELMSHAREDB p = nullptr;
    ~DbHolder()
    {
        if (p)
            VELMShareDBClose(p);
    }
};

/* What testparm made of a file: its sections with their parameters as it shows them,
 * and the parameters it did not know. */
struct Parsed {
    int status = -1;
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::vector<std::string> unknown;
    std::string out, err;
    std::vector<std::string> Names() const;
};

class Shares : public Accounts {
protected:
    Shares();

    /* smb.conf of the appliance, with its modification time set back an hour. */
    void Conf(const std::string &text);
    std::string ConfText() const { return box.Read(VELM_SMB_CONF); }
    std::string DbFile() const { return box.Path(VELM_SHAREDB_PATH); }
    /* The share of a name from the database, or NULL. */
    PVELMSHARE Get(const char *name);
    /* Opens the database, stores the record (no old name) and regenerates smb.conf. */
    int SetAndDump(const VELMSHARE &share);
    /* Writes a value straight into the database file under a key (NUL added). */
    void Plant(const std::string &key, const std::string &value);
    std::vector<std::string> Enum(int mask);

    static bool HaveTestparm();
    Parsed Testparm() const;
    /* The appliance's own share keys, which the Debian file server does not know. */
    static const std::set<std::string> &ApplianceKeys();
};

/* A record template. */
VELMSHARE ShareTemplate(const char *name, const char *path);

}  // namespace velmtest

#define SKIP_WITHOUT_TESTPARM()                                                              \
    do {                                                                                     \
        if (!velmtest::Shares::HaveTestparm())                                              \
            GTEST_SKIP() << "testparm (samba-common-bin) is not installed";                  \
    } while (0)

#endif
