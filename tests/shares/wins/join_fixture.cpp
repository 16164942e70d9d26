/*
 * Sets up the sandbox for a join and reads back what the join left behind. The constructor
 * installs the fakes, and Request fills a VELMWINJOIN with pointers to the fixture's own strings.
 * After the run, State reads the state file, SambaGlobals parses a configuration through testparm,
 * and ExpectPasswordHidden searches the recorded calls and the log.
 */
#include "join_fixture.hpp"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <sstream>

#include "vlib/kvfile.h"
#include "vlib/proc_capture.hpp"

namespace velmtest {

std::string NmbGroupLine(const std::string &name)
{
    // "CORP" gets 12 blanks to fill 16 columns; a name of 16 characters or more still gets one,
    // which keeps it apart from "#1c$".
    std::string padded = name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ');
    return "\t" + padded + "#1c$ - #GROUP$ B #ACTIVE$\n";
}

Join::Join()
{
    box.Mkdir("/var/log");
    fakes.Install(kNmblookup);
    fakes.Install(kKinit, {}, true);
    fakes.Install(kSyncDcTime);
    fakes.Install(kDcTest);
}

VELMWINJOIN Join::Request(const char *szDomain)
{
    // The request holds pointers into the fixture, so a later Request call also changes the domain
    // an earlier request points to.
    domain_ = szDomain;
    VELMWINJOIN req;
    memset(&req, 0, sizeof(req));
    req.join = 1;
    req.szDomain = domain_.data();
    req.szUser = user_.data();
    req.szPassword = password_.data();
    return req;
}

std::string Join::State(const std::string &key) const
{
    char buf[1024] = "";
    if (VLIBCFileGetKeyValue(box.Path("/var/log/winlock.state").c_str(), key.c_str(), buf,
                             sizeof(buf), 0) <= 0)
        return "";
    return buf;
}

std::map<std::string, std::string> Join::SambaGlobals(const std::string &abs) const
{
    std::string out;
    EXPECT_EQ(vlib::RunCapture({kTestparm, "-s", "-v", box.Path(abs)}, out), 0) << abs;
    /* The dump's lines read "\tname = value"; the globals end where the first share starts. */
    std::map<std::string, std::string> params;
    std::istringstream in(out);
    std::string line;
    bool global = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            if (global)
                break;
            global = line == "[global]";
            continue;
        }
        size_t eq = line.find(" = ");
        if (!global || line.empty() || line[0] != '\t' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 3);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        // For "\trealm = X" eq is 6: substr(1, 5) is "realm" and the value starts at 9.
        params[line.substr(1, eq - 1)] = value;
    }
    return params;
}

void Join::ExpectPasswordHidden() const
{
    for (const char *tool : {kNet, kNmblookup, kKinit, kSyncDcTime, kDcTest}) {
        for (const std::string &line : fakes.CallLines(tool))
            EXPECT_EQ(line.find(kPassword), std::string::npos) << tool << ": " << line;
    }
    EXPECT_EQ(log.All().find(kPassword), std::string::npos) << log.All();
}

}  // namespace velmtest
