// Runs one road of the core library in a process of its own, so that a test can load the
// power-cut library into it and cut it off at any of its changes:
//   run_core_road change DIR REPORT    a change set: DIR/etc/a.conf rewritten, DIR/etc/c.conf
//                                      made, keys of DIR/kv/info.conf changed, journal
//                                      DIR/j/journal; committed
//   run_core_road writers DIR REPORT   the key-value writers making DIR/w/new.conf and setting
//                                      and removing keys in it, the section writers on
//                                      DIR/w/sect.conf and a new DIR/w/added.conf, the line
//                                      writers on DIR/w/lines, the log writer making
//                                      DIR/w/update.log, one call after another
// Each call that returned success appends lines to REPORT at once (the test keeps that file
// out of the cut), tab-separated: "change NAME" for a step of the change; for a writer what it
// made true ("kv FILE KEY VALUE", "section FILE SECTION KEY VALUE", "nosection FILE SECTION",
// "has FILE LINE") and "state FILE HEX", the bytes it left in the file.
// The exit status is 0 when every call succeeded, 1 when one failed, 2 for a bad command line.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "vlib/changeset.h"
#include "vlib/changeset_kv.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/linefile.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

std::string gReport;

/* One line of the report, written through to the file before the road goes on. */
bool Report(const std::vector<std::string> &fields)
{
    std::string line;
    for (const std::string &f : fields)
        line += (line.empty() ? "" : "\t") + f;
    line += "\n";
    int fd = open(gReport.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == (ssize_t)line.size();
    if (fd >= 0)
        close(fd);
    return ok;
}

int Change(const std::string &dir)
{
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin((dir + "/j/journal").c_str(), 0, 1);
    if (!set || !Report({"change", "begin"}))
        return 1;
    const std::string a = "new a\n", c = "new c\n";
    const std::vector<vlib::SmbChange> keys = {{"hostname", "new", false}, {"zone", "", true}};
    bool ok = VLIBCChangeSetStage(set, (dir + "/etc/a.conf").c_str(), a.data(), a.size(), -1) == 0 &&
              Report({"change", "stage a"}) &&
              VLIBCChangeSetStage(set, (dir + "/etc/c.conf").c_str(), c.data(), c.size(), 0600) == 0 &&
              Report({"change", "stage c"}) && VLIBCChangeSetApply(set) == 0 && Report({"change", "apply"}) &&
              vlib::ChangeSetKeyValueEdit(set, (dir + "/kv/info.conf").c_str(), true, 0, 1, keys) == 1 &&
              Report({"change", "keys"});
    if (!ok) {
        VLIBCChangeSetAbort(set);
        return 1;
    }
    return VLIBCChangeSetCommit(set) == 0 && Report({"change", "commit"}) ? 0 : 1;
}

/* The bytes of a file in hexadecimal ("-" when there is none), for the report. */
std::string HexOf(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string hex = "x";
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            hex += kHex[(unsigned char)buf[i] >> 4];
            hex += kHex[buf[i] & 0xF];
        }
    }
    close(fd);
    return hex;
}

/* A call's success, with what it made of its file. */
bool Done(bool ok, const std::string &file, const std::vector<std::string> &check)
{
    return ok && Report(check) && Report({"state", file, HexOf(file)});
}

bool WithBody(const std::function<bool(PVLIB_SZHASH)> &fn)
{
    PVLIB_SZHASH body = VLIBCSzHashAlloc(512);
    bool ok = body && VLIBCSzHashSetValue(&body, "key", "added") >= 0 && fn(body);
    VLIBCSzHashFree(body);
    return ok;
}

int Writers(const std::string &dir)
{
    const std::string kv = dir + "/w/new.conf", sect = dir + "/w/sect.conf", lines = dir + "/w/lines",
                      added = dir + "/w/added.conf", log = dir + "/w/update.log";
    const struct {
        const char *key, *value;
    } keys[] = {{"k1", "v1"}, {"k2", "v2"}, {"k1", "v3"}};
    for (const auto &k : keys) {
        if (!Done(VLIBCFileSetKeyValue(kv.c_str(), k.key, k.value, nullptr) == 1, kv, {"kv", kv, k.key, k.value}))
            return 1;
    }
    PVLIB_SZHASH set = VLIBCSzHashAlloc(512), gone = VLIBCSzHashAlloc(512);
    bool ok = set && gone && VLIBCSzHashSetValue(&set, "k3", "v4") >= 0 && VLIBCSzHashSetValue(&gone, "k2", "") >= 0 &&
              VLIBCFileSetKeys(kv.c_str(), set, gone, nullptr) == 2;
    VLIBCSzHashFree(set);
    VLIBCSzHashFree(gone);
    if (!Done(ok, kv, {"kv", kv, "k3", "v4"}) || !Report({"kv", kv, "k2", "(absent)"}))
        return 1;
    if (!Done(VLIBCFileRemoveKey(kv.c_str(), "k3") == 1, kv, {"kv", kv, "k3", "(absent)"}))
        return 1;
    if (!Done(VLIBCFileSetSectionValue(sect.c_str(), "s", "key", "new", "%s=%s\n") == 0, sect,
              {"section", sect, "s", "key", "new"}))
        return 1;
    if (!Done(VLIBCFileRemoveSection(sect.c_str(), "t") == 1, sect, {"nosection", sect, "t"}))
        return 1;
    // A section appended in place, to a file there and to one made for it.
    for (const std::string &file : {sect, added}) {
        if (!Done(WithBody([&](PVLIB_SZHASH body) {
                      return VLIBCFileAddSection(file.c_str(), "added", body, "%s=%s\n") == 1;
                  }),
                  file, {"section", file, "added", "key", "added"}))
            return 1;
    }
    if (!Done(VLIBCFileSetLine(lines.c_str(), "old line", "new line", 0) == 1, lines, {"has", lines, "new line"}) ||
        !Done(VLIBCFileAddLine(lines.c_str(), nullptr, "at the end", VLIB_LINE_AFTER) == 1, lines,
              {"has", lines, "at the end"}) ||
        !Done(VLIBCFileAddLine(lines.c_str(), "first", "second", VLIB_LINE_AFTER) == 1, lines,
              {"has", lines, "second"}))
        return 1;
    for (const char *text : {"one", "two"}) {
        if (!Done(VLIBCErrorLogSet(log.c_str(), text) == 0, log, {"has", log, text}))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    gReport = argv[3];
    if (strcmp(argv[1], "change") == 0)
        return Change(argv[2]);
    if (strcmp(argv[1], "writers") == 0)
        return Writers(argv[2]);
    return 2;
}
