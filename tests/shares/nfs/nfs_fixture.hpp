// A sandbox with the export library's stand-in in place and rule lists built from tables.
#ifndef VELM_TEST_NFS_FIXTURE_HPP
#define VELM_TEST_NFS_FIXTURE_HPP

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ebox/ebox_int.hpp"
#include "extdisk/extdisk_int.hpp"
#include "sandbox.hpp"
#include "velm/nfs.h"
#include "vlib/error.h"
#include "vlib/root.h"

namespace velmtest {

struct Rule {
    std::string client;
    int privilege, squash, async;
    // A row with four values is a plain sys rule. Further values follow this order, so {"h", 0, 0,
    // 1, 2} sets insecure to 2 and leaves sys at 1.
    int insecure = 0, krb5 = 0, krb5i = 0, krb5p = 0, sys = 1;
};

class NfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velm::EBoxSupportReset();
        velm::ExtDiskPortMasksReset();
        sb.Mkdir("/lib");
        std::filesystem::copy_file(VELM_EXPORTENT_STANDIN, sb.Path(PLAT_EXPORTENT_LIB));
        sb.Mkdir("/etc");
        sb.Mkdir("/tmp");
        VLIBCErrSet(0);
    }
    void TearDown() override
    {
        // Runs while the sandbox still exists, since sb is destroyed only after TearDown.
        VELMNFSDlClose();
        velm::EBoxSupportReset();
        velm::ExtDiskPortMasksReset();
    }
    std::string Exports() { return vlib::rooted(VELM_NFS_EXPORTS); }
    std::string Map() { return vlib::rooted(VELM_NFS_EXPORTS_MAP); }
    std::string Read(const char *abs) { return sb.Read(abs); }

    static VELMNFSRULELIST *Basic(const std::string &path, const std::vector<Rule> &rules)
    {
        VELMNFSRULELIST *l = static_cast<VELMNFSRULELIST *>(calloc(1, sizeof(VELMNFSRULELIST)));
        snprintf(l->szPath, sizeof(l->szPath), "%s", path.c_str());
        // tail points at the link to fill next, so rules keep the order of the rows. With no rows
        // pRule stays null from calloc.
        VELMNFSRULE **tail = &l->pRule;
        for (const Rule &r : rules) {
            VELMNFSRULE *n = static_cast<VELMNFSRULE *>(calloc(1, sizeof(VELMNFSRULE)));
            snprintf(n->szClient, sizeof(n->szClient), "%s", r.client.c_str());
            n->privilege = r.privilege;
            n->squash = r.squash;
            n->async = r.async;
            *tail = n;
            tail = &n->pNext;
        }
        return l;
    }
    // Fills pExtRule only; pRule stays null, so Describe gives nothing for such a list.
    static VELMNFSRULELIST *Ext(const std::string &path, const std::vector<Rule> &rules)
    {
        VELMNFSRULELIST *l = static_cast<VELMNFSRULELIST *>(calloc(1, sizeof(VELMNFSRULELIST)));
        snprintf(l->szPath, sizeof(l->szPath), "%s", path.c_str());
        VELMNFSEXTRULE **tail = &l->pExtRule;
        for (const Rule &r : rules) {
            VELMNFSEXTRULE *n = static_cast<VELMNFSEXTRULE *>(calloc(1, sizeof(VELMNFSEXTRULE)));
            snprintf(n->szClient, sizeof(n->szClient), "%s", r.client.c_str());
            n->privilege = r.privilege;
            n->squash = r.squash;
            n->async = r.async;
            n->insecure = r.insecure;
            n->krb5 = r.krb5;
            n->krb5i = r.krb5i;
            n->krb5p = r.krb5p;
            n->sys = r.sys;
            *tail = n;
            tail = &n->pNext;
        }
        return l;
    }
    /* The clients of a basic list, with their three settings. */
    static std::vector<std::string> Describe(const VELMNFSRULELIST *l)
    {
        std::vector<std::string> out;
        // A null list gives an empty vector. Settings 1, 2, 0 for h1 become "h1 120".
        for (const VELMNFSRULE *r = l ? l->pRule : nullptr; r; r = r->pNext)
            out.push_back(std::string(r->szClient) + " " + std::to_string(r->privilege) +
                          std::to_string(r->squash) + std::to_string(r->async));
        return out;
    }
    static std::vector<std::string> DescribeExt(const VELMNFSRULELIST *l)
    {
        std::vector<std::string> out;
        // The flavours print with sys first, unlike the order in Rule: a default rule ends in "i0
        // 1000".
        for (const VELMNFSEXTRULE *r = l ? l->pExtRule : nullptr; r; r = r->pNext)
            out.push_back(std::string(r->szClient) + " " + std::to_string(r->privilege) +
                          std::to_string(r->squash) + std::to_string(r->async) + " i" +
                          std::to_string(r->insecure) + " " + std::to_string(r->sys) +
                          std::to_string(r->krb5) + std::to_string(r->krb5i) + std::to_string(r->krb5p));
        return out;
    }
    /* True while the export library is loaded in this process. */
    bool LibraryLoaded()
    {
        // RTLD_NOLOAD never loads the library, but a handle it returns counts as a reference, so
        // it is closed again to leave the count unchanged.
        void *h = dlopen(sb.Path(PLAT_EXPORTENT_LIB).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
    void EBoxSupported()
    {
        sb.Write("/dev/velmbios", "");
        char line[64];
        snprintf(line, sizeof(line), "%lx 1\n", (unsigned long)_IOR('K', 0x29, int));
        sb.Write("/simbios/requests", line);
    }

    Sandbox sb;
};

}  // namespace velmtest

#endif
