// The real programs that read what the library writes, run on the written files: the file
// server's parser (testparm), the DHCP server's check (dnsmasq --test) and the shell.
#ifndef VELM_TEST_REAL_READERS_HPP
#define VELM_TEST_REAL_READERS_HPP

#include <map>
#include <string>
#include <vector>

namespace velmtest {

constexpr const char *kTestparmTool = "/usr/bin/testparm";
constexpr const char *kDnsmasqTool = "/usr/sbin/dnsmasq";

/* Skips a test whose real reader is not installed (scripts/setup.sh installs them). */
#define VELM_NEED_READER(tool)                                                           \
    do {                                                                                 \
        if (access((tool), X_OK) != 0)                                                   \
            GTEST_SKIP() << (tool) << " is not installed; scripts/setup.sh installs it"; \
    } while (0)

/* Runs argv without a shell, standard input on /dev/null; out gets standard output and
 * error. The exit status, or -1 when it could not run or died by a signal. */
int RunReader(const std::vector<std::string> &argv, std::string &out);

/* What the file server reads from a file: testparm -s (with -v, defaults too). loaded is
 * false when it refuses the file; sections map each section testparm prints ("global"
 * first) to its "name = value" lines. */
struct SambaConf {
    bool loaded = false;
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string output;
    const std::string *Find(const std::string &section, const std::string &name) const;
};
SambaConf Testparm(const std::string &path, bool defaults = false);

/* The items of a list parameter as testparm prints it: blank-separated, an item holding a
 * blank between double quotes. */
std::vector<std::string> SambaListItems(const std::string &printed);

}  // namespace velmtest

#endif
