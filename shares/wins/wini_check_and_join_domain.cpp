// The outside join tool run on a temporary configuration "/usr/velm/etc/smb.ads", which
// never outlives the attempt. An ADS join that fails is retried against each controller
// of the list, from its last entry to its first.
#include <ctype.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

const char kFunc[] = "WINICheckAndJoinDomain";

// Builds the configuration for this one run. With ads and signing set, CORP and CORP.LOCAL give
// security=ads, workgroup=CORP, the wrapping line and realm=CORP.LOCAL. Without ads, signing has
// no effect.
std::string AdsConfig(const VELMWINJOIN &join, int ads, int signing)
{
    std::string text = "[global]\n";
    text += ads ? "security=ads\n" : "security=domain\n";
    text += std::string("workgroup=") + join.szNetbiosName + "\n";
    if (ads) {
        if (signing)
            text += "client ldap sasl wrapping=sign\n";
        text += std::string("realm=") + join.szRealm + "\n";
    } else {
        text += "realm=*\nclient NTLMv2 auth=no\n";
    }
    if (join.szPasswordServer[0])
        text += std::string("password server=") + join.szPasswordServer + "\n";
    return text;
}

// These values become configuration lines and tool arguments, so they are checked before either is
// built. The realm counts only for ADS, since the other form writes "realm=*".
bool ValuesValid(const VELMWINJOIN &join, int ads)
{
    return velm::JoinUserValid(join.szUser) &&
           join.szPassword && velm::JoinNetbiosNameValid(join.szNetbiosName) &&
           (!ads || velm::JoinRealmValid(join.szRealm));
}

/* A controller for "-S": only letters, digits, '.', '-' and ':'. */
bool RetryEntry(const std::string &entry)
{
    // A leading '-' would let the tool take the entry for an option.
    if (entry.empty() || entry[0] == '-')
        return false;
    for (char c : entry) {
        // This also turns away a "*" entry, which names no server. The cast is needed because
        // isalnum is undefined for negative char values.
        if (!isalnum((unsigned char)c) && c != '.' && c != '-' && c != ':')
            return false;
    }
    return true;
}

// Keeps empty fields: "a,,b" gives "a", "" and "b", and an empty list gives one empty field.
// RetryEntry drops them later.
std::vector<std::string> SplitList(const char *szList)
{
    std::vector<std::string> fields;
    std::string list = szList;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        fields.push_back(list.substr(start, comma == std::string::npos ? std::string::npos
                                                                       : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// Returns the tool's status, or -1 when the output file cannot be opened. With pServer set, the
// tool is pointed at that one controller; without it, the tool chooses from the configuration.
int RunJoin(const VELMWINJOIN &join, int ads, const std::string &smbAds, const std::string *pServer)
{
    int fd = velm::ToolOutputFile(velm::PrivatePath("last_join_info"), true);
    if (fd < 0) {
        VLOG_ERR("open last_join_info failed");
        return -1;
    }
    std::vector<std::string> argv = {velm::kNet, ads ? "ads" : "rpc", "join", "-U", join.szUser,
                                     "-s", smbAds};
    if (pServer) {
        argv.push_back("-S");
        argv.push_back(*pServer);
    }
    // The password goes through standard input, not the argument list, where other processes could
    // see it.
    const std::string password = join.szPassword;
    velm::ToolIo io;
    io.input = &password;
    io.outFd = fd;
    // Error text joins the normal output, so "last_join_info" holds both.
    io.errToOut = true;
    int status = velm::RunToolIo(argv, io);
    close(fd);
    return status;
}

// Writes the configuration once and uses it for the first run and every retry; the caller removes
// it.
int JoinWithTool(const VELMWINJOIN &join, int ads, int signing, const std::string &smbAds)
{
    if (vlib::ReplaceFile(smbAds.c_str(), AdsConfig(join, ads, signing)) != 0) {
        if (VLIBCErrGet() == VLIB_ERR_OPEN) {
            VLOG_ERR("can't open smb.ads");
            VELMWinState1Set(kFunc, velm::kErrSystem);
        } else {
            VLOG_ERR("write smb.ads fail");
            if (ads)
                VELMWinState1Set(kFunc, velm::kErrSystem);
        }
        return -1;
    }
    int status = RunJoin(join, ads, smbAds, nullptr);
    // Retries are for ADS with a controller list only. For "dc1,*,dc2" the servers tried are dc2,
    // then dc1, and the first that returns 0 ends the loop.
    if (status != 0 && ads && join.szPasswordServer[0]) {
        std::vector<std::string> list = SplitList(join.szPasswordServer);
        while (status != 0 && !list.empty()) {
            std::string entry = list.back();
            list.pop_back();
            if (RetryEntry(entry))
                status = RunJoin(join, ads, smbAds, &entry);
        }
    }
    if (status != 0) {
        VELMWinState1Set(kFunc, "join domain fail");
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    VLOG(LOG_INFO, "joined domain %s", signing ? "with signing" : "");
    return 0;
}

}  // namespace

int WINICheckAndJoinDomain(const VELMWINJOIN *pJoin, int ads, int signing)
{
    VLIB_CHECK_ARG(nullptr != pJoin, -1);
    VELMWINJOIN join;
    // The order of these checks matters: termination comes first so that no string is read past
    // its field, and JoinRecordUsable fills join before ValuesValid reads it. From here on only
    // that copy is used.
    if (!velm::JoinRecordTerminated(*pJoin) || !velm::JoinRecordUsable(*pJoin, join) || !ValuesValid(join, ads)) {
        VLOG_ERR("join domain: bad parameters");
        VELMWinState1Set(kFunc, velm::kErrSystem);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const std::string smbAds = vlib::rooted(velm::kSmbAds);
    int ret = velm::NoThrow([&] { return JoinWithTool(join, ads, signing, smbAds); });
    // Placed after NoThrow returns so that the file is removed after a failed attempt as well as a
    // good one.
    unlink(smbAds.c_str());
    return ret;
}
