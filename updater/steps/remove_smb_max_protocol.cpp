// Drops the "max protocol" lines of [global] from an smb.conf file. Every other line of
// the file, comments and repeated keys included, stays as it was and in its place.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"

namespace {

const char kKey[] = "max protocol";

std::string_view Trim(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Whether a body line sets the key: "max protocol = ..." with any blanks around the key.
bool IsKeyLine(const std::string &line)
{
    std::string_view text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';')
        return false;
    size_t eq = text.find('=');
    return eq != std::string_view::npos && Trim(text.substr(0, eq)) == kKey;
}

// Copies the file without the key's lines of the first [global] section. 0 / -1.
int CopyWithoutKey(FILE *in, vlib::TempRewrite &rw)
{
    std::string line;
    enum { kBefore, kInside, kAfter } where = kBefore;
    while (vlib::ReadLine(in, line)) {
        bool header = VLIBCFileIsSection(line.c_str(), (int)line.size()) == 1;
        if (where == kBefore && header &&
            VLIBCFileMatchSection(line.c_str(), (int)line.size(), "global") == 1)
            where = kInside;
        else if (where == kInside && line[0] == '[')
            where = kAfter;
        else if (where == kInside && IsKeyLine(line))
            continue;
        if (!vlib::WriteAll(rw.Out(), line)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (ferror(in)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

int Rewrite(const char *szPath)
{
    vlib::FilePtr in(fopen(szPath, "r"));
    struct stat st;
    if (!in || fstat(fileno(in.get()), &st) != 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    vlib::TempRewrite rw(szPath);
    if (rw.Open(&st) < 0 || CopyWithoutKey(in.get(), rw) < 0)
        return -1;
    return rw.Commit();
}

}  // namespace

int RemoveSmbMaxProtocol(const char *szPath)
{
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    if (!pHash) {
        STEP_ERR("Failed to alloc hash, (%m)[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    int ret = 0;
    if (VLIBCFileGetSection(szPath, "global", &pHash) <= 0) {
        STEP_ERR("VLIBCFileGetSection(%s, %s) fail (%m)[0x%04X %s:%d]", szPath, "global",
                 STEP_ERR_ARGS);
        ret = -1;
    } else if (VLIBCSzHashGetValue(pHash, kKey) && Rewrite(szPath) < 0) {
        STEP_ERR("Fail to VLIBCFileSetSection(%s, %s) for adding 'admin users'[0x%04X %s:%d]",
                 szPath, "global", STEP_ERR_ARGS);
        ret = -1;
    }
    VLIBCSzHashFree(pHash);
    return ret;
}
