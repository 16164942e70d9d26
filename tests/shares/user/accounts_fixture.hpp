// A sandbox appliance with account files, the user and group caches' folders, the
// domain tools as fakes and a virtual clock, for the account and domain tests.
#ifndef VELM_TEST_ACCOUNTS_FIXTURE_HPP
#define VELM_TEST_ACCOUNTS_FIXTURE_HPP

#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/user.h"

namespace velmtest {

/* The time the virtual clock starts at: 2024-03-01 12:00:00 UTC. */
constexpr time_t kAccountsNow = 1709294400;

class Accounts : public ::testing::Test {
protected:
    Accounts();
    ~Accounts() override;

    /* The account files every test starts with. */
    void WriteAccounts();
    /* Sets a file's modification time (seconds). */
    void SetMtime(const std::string &abs, time_t t) const;
    time_t Mtime(const std::string &abs) const;
    /* The user cache's live file of a suffix (".name.3810" ...), as a host path. */
    std::string UserDbFile(const std::string &suffix) const;
    std::string GroupDbFile(const std::string &suffix) const;
    /* Where another user plants before a rebuild of a cache set: each live file of the base
     * (a system path) and the names a rebuild once built under (tmpBase, a dot, this
     * process's number or the next, the suffix), as host paths. */
    std::vector<std::string> CacheNames(const std::string &liveBase, const std::string &tmpBase,
                                        const std::vector<std::string> &suffixes) const;
    /* A value of a cache file as stored, read with the library ("<absent>" when the key
     * is missing, "<no file>" when the file cannot be opened). The key is given without
     * its NUL; withNul adds it as the caches store it. */
    std::string DbValue(const std::string &hostFile, const std::string &key, bool withNul = true,
                        int dup = 0) const;
    /* The same up to its first NUL. */
    std::string DbText(const std::string &hostFile, const std::string &key) const;
    /* Whether a log line holds the text. */
    bool Logged(const std::string &text) const { return log.Contains(text); }

    Sandbox box;
    FakePrograms fakes{box};
    LogCapture log;

private:
    int savedErr_;
    const char *savedErrFile_;
    int savedErrLine_;
};

/* Frees a user record when it goes. */
struct UserHolder {
    PVELMUSER p = nullptr;
    ~UserHolder() { VELMUserFree(p); }
};

}  // namespace velmtest

#endif
