// Runs one road of the core library in a process of its own, so that a test can load the
// power-cut library into it and cut it off at any of its changes:
//   run_core_road change DIR REPORT    a change set: DIR/etc/a.conf rewritten, DIR/etc/c.conf
//                                      made, keys of DIR/kv/info.conf changed, journal
//                                      DIR/j/journal; committed
//   run_core_road writers DIR REPORT   the key-value writer making DIR/w/new.conf and setting
//                                      keys in it, a key of DIR/w/sect.conf's section [s] and a
//                                      line of DIR/w/lines set, a section [added] appended to
//                                      sect.conf and to a new DIR/w/added.conf, one call after
//                                      another
// Each call that returned success appends one line to REPORT at once (the test keeps that file
// out of the cut): "change NAME" for a step of the change, "kv FILE KEY VALUE" and
// "section FILE SECTION KEY VALUE" and "line FILE LINE" for a writer, tab-separated.
// The exit status is 0 when every call succeeded, 1 when one failed, 2 for a bad command line.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vlib/changeset.h"
#include "vlib/changeset_kv.hpp"
#include "vlib/kvfile.h"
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
    bool ok = VLIBCChangeSetStage(set, (dir + "/etc/a.conf").c_str(), a.data(), a.size(), -1) == 0 &&
              Report({"change", "stage a"}) &&
              VLIBCChangeSetStage(set, (dir + "/etc/c.conf").c_str(), c.data(), c.size(), 0600) == 0 &&
              Report({"change", "stage c"}) && VLIBCChangeSetApply(set) == 0 && Report({"change", "apply"}) &&
              vlib::ChangeSetKeyValueEdit(set, (dir + "/kv/info.conf").c_str(), true, 0, 1,
                                          {{"hostname", "new", false}, {"zone", "", true}}) == 1 &&
              Report({"change", "keys"});
    if (!ok) {
        VLIBCChangeSetAbort(set);
        return 1;
    }
    return VLIBCChangeSetCommit(set) == 0 && Report({"change", "commit"}) ? 0 : 1;
}

int Writers(const std::string &dir)
{
    const std::string kv = dir + "/w/new.conf", sect = dir + "/w/sect.conf", lines = dir + "/w/lines";
    const struct {
        const char *key, *value;
    } keys[] = {{"k1", "v1"}, {"k2", "v2"}, {"k1", "v3"}};
    for (const auto &k : keys) {
        if (VLIBCFileSetKeyValue(kv.c_str(), k.key, k.value, nullptr) != 1 || !Report({"kv", kv, k.key, k.value}))
            return 1;
    }
    if (VLIBCFileSetSectionValue(sect.c_str(), "s", "key", "new", "%s=%s\n") != 0 ||
        !Report({"section", sect, "s", "key", "new"}))
        return 1;
    if (VLIBCFileSetLine(lines.c_str(), "old line", "new line", 0) != 1 || !Report({"line", lines, "new line"}))
        return 1;
    // A section appended in place, to a file there and to one made for it.
    for (const std::string &file : {sect, dir + "/w/added.conf"}) {
        PVLIB_SZHASH body = VLIBCSzHashAlloc(512);
        bool ok = body && VLIBCSzHashSetValue(&body, "key", "added") >= 0 &&
                  VLIBCFileAddSection(file.c_str(), "added", body, "%s=%s\n") == 1;
        VLIBCSzHashFree(body);
        if (!ok || !Report({"section", file, "added", "key", "added"}))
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
