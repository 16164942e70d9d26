// Version records of the patch and of the installed system, and the version rules.
#include "updt/version.h"

#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "system_paths.hpp"
#include "updt/status.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

// Value buffers, terminating zero included; a value that does not fit counts as missing.
constexpr int kUniqueSize = UPDT_UNIQUE_SIZE;
// Four characters at most, so the largest major version is 9999 and VersionCode stays below one
// million, well inside an int.
constexpr int kVersionSize = 5;
constexpr int kBuildPhaseSize = 17;
// Eight digits at most: 99999999 still fits an int, so ToInt does not cut a build number.
constexpr int kBuildNumberSize = 9;
constexpr int kSizeSize = 128;

// A lookup result of zero or less counts as missing. The buffer is emptied first, so it holds a
// terminated string even if the lookup writes nothing.
bool ReadKey(const char *szFile, const char *szKey, char *szBuf, int cbBuf)
{
    szBuf[0] = '\0';
    return VLIBCFileGetKeyValue(szFile, szKey, szBuf, cbBuf, 0) > 0;
}

// One key of a VERSION file, its value buffer and the line logged when it is missing.
struct Key {
    const char *key;
    char *buf;
    // Must be the real size of buf, since it is the limit passed to the lookup.
    int size;
    const char *failure;
};

// Reads every key; at the first missing one logs its line (naming the file when asked).
bool ReadKeys(const char *szFile, const Key *keys, size_t count, bool fLogFile)
{
    // The table's order decides which failure is logged when several keys are missing.
    for (size_t i = 0; i < count; i++) {
        if (ReadKey(szFile, keys[i].key, keys[i].buf, keys[i].size))
            continue;
        if (fLogFile)
            VLOG_ERR("%s in %s", keys[i].failure, szFile);
        else
            VLOG_ERR("%s", keys[i].failure);
        return false;
    }
    return true;
}

// Text without leading digits gives 0 and trailing text is ignored: "12abc" is 12. A build number
// that is not a number therefore becomes 0, which IsValid refuses.
int ToInt(const char *sz)
{
    return static_cast<int>(strtol(sz, nullptr, 10));
}

// Packs the version into one comparable number, with two digits for the minor part: 4.0 is 400 and
// 7.2 is 702.
int VersionCode(int major, int minor)
{
    return major * 100 + minor % 100;
}

// A code above 99 asks for a major version of at least 1: 1.0 gives 100 and passes, 0.99 gives 99
// and fails.
bool IsValid(int buildnumber, int versioncode)
{
    return buildnumber != 0 && versioncode > 99;
}

// Asks the descriptor, not the path, so the answer is about the very file that was opened. A
// failed open, an empty file and one without the owner's read bit are all refused.
bool IsReadableFile(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           (st.st_mode & S_IRUSR);
}

// A size in KB that no disk of the board can hold (a petabyte) marks a broken VERSION file;
// below it, the space checks' sums cannot overflow.
constexpr int64_t kMaxPatchSizeKB = int64_t(1) << 40;

// Both limits are inclusive. strtoll gives the largest 64-bit value for a number too big for it,
// so such a text is refused here as well.
bool SizeFits(int64_t sizeKB)
{
    return sizeKB >= 0 && sizeKB <= kMaxPatchSizeKB;
}

}  // namespace

// Returns 0, or -1 with the exit code in *pCode; only null parameters leave *pCode unset. pInfo is
// untouched until every key has been read, but the checks on the numbers come after it is filled,
// so its content counts only when 0 is returned.
int UPDTReadPatchVersion(const char *szPatchDir, PATCHVERSIONINFO *pInfo, int *pCode)
{
    if (!szPatchDir || !pInfo || !pCode) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    char szPath[512];
    int n = snprintf(szPath, sizeof(szPath), "%s/%s", szPatchDir, "VERSION");
    // The patch directory lies on a volume: the file is read through the descriptor of a
    // regular file reached without a link (a FIFO would hold the reader).
    vlib::UniqueFd fd(n > 0 && n < static_cast<int>(sizeof(szPath)) && szPath[0] == '/'
                          ? vlib::WalkOpen(szPath, O_RDONLY)
                          : vlib::WalkOpenAt(AT_FDCWD, szPath, O_RDONLY));
    // The open above also runs with a cut path, so the length has to be tested again here;
    // otherwise another file's version could be taken for the patch's.
    if (n < 0 || n >= static_cast<int>(sizeof(szPath)) || !IsReadableFile(fd.Get())) {
        VLOG_ERR("the file [%s]", szPath);
        *pCode = UPDT_EXIT_READ_PATCH_VER;
        return -1;
    }
    // The string owns the characters szFile points to, and fd must stay open until the last key
    // has been read through that path.
    std::string file = vlib::FdPath(fd.Get());
    const char *szFile = file.c_str();
    char szUnique[kUniqueSize];
    // Read apart from the table because a missing "unique" has its own exit code.
    if (!ReadKey(szFile, "unique", szUnique, sizeof(szUnique))) {
        *pCode = UPDT_EXIT_READ_PATCH_MOD;
        return -1;
    }
    char szMajor[kVersionSize], szMinor[kVersionSize], szPhase[kBuildPhaseSize];
    char szBuild[kBuildNumberSize], szExtract[kSizeSize], szPackage[kSizeSize];
    char szIndexdb[kSizeSize];
    const Key keys[] = {
        {"majorversion", szMajor, kVersionSize, "Fail to read new major version"},
        {"minorversion", szMinor, kVersionSize, "Fail to read new minor version"},
        {"buildphase", szPhase, kBuildPhaseSize, "Fail to read new build phase"},
        {"buildnumber", szBuild, kBuildNumberSize, "Fail to read new build number"},
        {"extractsize", szExtract, kSizeSize, "Fail to get patch size"},
        {"packageextractsize", szPackage, kSizeSize, "Fail to get package size"},
        {"indexdbextractsize", szIndexdb, kSizeSize, "Fail to get indexdb size"},
    };
    if (!ReadKeys(szFile, keys, std::size(keys), false)) {
        *pCode = UPDT_EXIT_READ_PATCH_VER;
        return -1;
    }
    // Copies the field's full size, so the unique member must not be larger than UPDT_UNIQUE_SIZE.
    memcpy(pInfo->unique, szUnique, sizeof(pInfo->unique));
    pInfo->majorversion = ToInt(szMajor);
    pInfo->minorversion = ToInt(szMinor);
    pInfo->buildphase = ToInt(szPhase);
    pInfo->buildnumber = ToInt(szBuild);
    pInfo->versioncode = VersionCode(pInfo->majorversion, pInfo->minorversion);
    pInfo->extractsize = strtoll(szExtract, nullptr, 10);
    pInfo->packageextractsize = strtoll(szPackage, nullptr, 10);
    pInfo->indexdbextractsize = strtoll(szIndexdb, nullptr, 10);
    if (!IsValid(pInfo->buildnumber, pInfo->versioncode)) {
        // The texts are logged instead of the numbers, so a value that was read as 0 shows what
        // the file really held.
        VLOG_ERR("bad buildnumber or version of patch in [%s]: %s, %s, %s", szPath, szBuild,
                 szMajor, szMinor);
        *pCode = UPDT_EXIT_READ_PATCH_VER;
        return -1;
    }
    for (const int64_t size :
         {pInfo->extractsize, pInfo->packageextractsize, pInfo->indexdbextractsize}) {
        if (!SizeFits(size)) {
            VLOG_ERR("bad sizes of patch in [%s]: %s, %s, %s", szPath, szExtract, szPackage,
                     szIndexdb);
            *pCode = UPDT_EXIT_READ_PATCH_VER;
            return -1;
        }
    }
    return 0;
}

// Follows the same steps as UPDTReadPatchVersion, with the exit codes of the installed system and
// without sizes. "unique" comes from velminfo.conf, the version numbers from VERSION, both below
// szRoot.
int UPDTReadSystemVersion(const char *szRoot, SYSVERSIONINFO *pInfo, int *pCode)
{
    if (!szRoot || !pInfo || !pCode) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    std::string base = updt::HostPath(szRoot);
    // Linux resolves the doubled slash as a single one.
    std::string info = base + "/" + "/etc.defaults/velminfo.conf";
    char szUnique[kUniqueSize];
    if (!ReadKey(info.c_str(), "unique", szUnique, sizeof(szUnique))) {
        VLOG_ERR("fail to read company in %s", info.c_str());
        *pCode = UPDT_EXIT_READ_MOD;
        return -1;
    }
    std::string version = base + "/" + "/etc.defaults/VERSION";
    const char *szFile = version.c_str();
    char szMajor[kVersionSize], szMinor[kVersionSize], szPhase[kBuildPhaseSize];
    char szBuild[kBuildNumberSize];
    const Key keys[] = {
        {"majorversion", szMajor, kVersionSize, "fail to read major version"},
        {"minorversion", szMinor, kVersionSize, "fail to read minor version"},
        {"buildphase", szPhase, kBuildPhaseSize, "fail to read buildphase"},
        {"buildnumber", szBuild, kBuildNumberSize, "fail to read buildnumber"},
    };
    if (!ReadKeys(szFile, keys, std::size(keys), true)) {
        *pCode = UPDT_EXIT_READ_VER;
        return -1;
    }
    memcpy(pInfo->unique, szUnique, sizeof(pInfo->unique));
    pInfo->majorversion = ToInt(szMajor);
    pInfo->minorversion = ToInt(szMinor);
    pInfo->versioncode = VersionCode(pInfo->majorversion, pInfo->minorversion);
    pInfo->buildnumber = ToInt(szBuild);
    pInfo->buildphase = ToInt(szPhase);
    if (!IsValid(pInfo->buildnumber, pInfo->versioncode)) {
        VLOG_ERR("bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, szBuild,
                 szMajor, szMinor);
        *pCode = UPDT_EXIT_READ_VER;
        return -1;
    }
    return 0;
}

// The rules run from the major versions through the minimum installed version to the build
// numbers, and the first one broken sets *pCode. Success also writes a line to the update log, so
// a call is more than a test.
int UPDTCheckVersion(const SYSVERSIONINFO *pOrg, const PATCHVERSIONINFO *pNew,
                     int fNetInstall, int fAllowEqualBuild, int *pCode)
{
    if (!pOrg || !pNew || !pCode) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    // Stricter than IsValid, which lets 1.x through: both sides need major version 2 or higher.
    if (pOrg->majorversion <= 1 || pNew->majorversion <= 1) {
        VLOG_ERR("orgMajorVersion=%d, patch version: %d", pOrg->majorversion,
                 pNew->majorversion);
        *pCode = UPDT_EXIT_PATCH;
        return -1;
    }
    // A net install skips the minimum of 4.0. Otherwise the code picks the advice: a system at
    // 2.0, code 200, is sent to 2.2 first, and one at 3.2, code 302, to 4.0.
    if (!fNetInstall && pOrg->versioncode < 400) {
        VLOG_ERR("orgZEBVersion=%d", pOrg->versioncode);
        UPDTSetExtraMessage(pOrg->versioncode <= 200 ? "Please upgrade to ZEB 2.2 first."
                                                 : "Please upgrade to ZEB 4.0 first.");
        *pCode = UPDT_EXIT_UPDATE_UNKNOWN;
        return -1;
    }
    // The build number alone decides what is newer; major and minor versions are not compared with
    // each other.
    bool newer = fAllowEqualBuild ? pNew->buildnumber >= pOrg->buildnumber
                                  : pNew->buildnumber > pOrg->buildnumber;
    if (!newer) {
        VLOG_ERR("orgBuildNumber = %d, newBuildNumber=%d", pOrg->buildnumber, pNew->buildnumber);
        *pCode = UPDT_EXIT_VERSION;
        return -1;
    }
    VLOG(LOG_INFO, "orgBuildNumber = %d, newBuildNumber=%d", pOrg->buildnumber,
         pNew->buildnumber);
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "Upgrade from version %d.%d.%d.%d to version %d.%d.%d.%d",
             pOrg->majorversion, pOrg->minorversion, pOrg->buildphase, pOrg->buildnumber,
             pNew->majorversion, pNew->minorversion, pNew->buildphase, pNew->buildnumber);
    UPDTWriteUpdateLog(szLine);
    return 0;
}

namespace {

// Characters past this length are ignored, so two strings that differ only after the 31st compare
// as equal.
constexpr size_t kVersionTextMax = 31;
// 31 characters hold at most 32 dot-separated components (empty ones among them).
constexpr size_t kMaxComponents = 32;

struct Components {
    // These are views into the string given to Split, not copies, so that string must outlive the
    // Components.
    std::array<std::string_view, kMaxComponents> part;
    size_t count = 0;
};

// A dot at the very end adds no component: "7.2." splits into "7" and "2", just like "7.2".
Components Split(const char *szVer)
{
    std::string_view text(szVer, strnlen(szVer, kVersionTextMax));
    Components c;
    size_t pos = 0;
    while (pos < text.size() && c.count < kMaxComponents) {
        size_t dot = text.find('.', pos);
        if (dot == std::string_view::npos)
            dot = text.size();
        // An empty component is one of value 0 in its place: "1..3" is "1.0.3".
        c.part[c.count++] = text.substr(pos, dot - pos);
        // After the last component this lies past the end of the text, which stops the loop.
        pos = dot + 1;
    }
    return c;
}

long ComponentValue(std::string_view part)
{
    // A view has no terminating zero; without the copy, strcasecmp would see "beta.3" instead of
    // "beta". Split limits a part to 31 characters, so it fits with its zero.
    char sz[kVersionTextMax + 1];
    memcpy(sz, part.data(), part.size());
    sz[part.size()] = '\0';
    // A leading number other than zero wins over the words. The words are negative so that a
    // pre-release sorts below a plain 0, in the order alpha, beta, rc; other text counts as 0.
    long value = strtol(sz, nullptr, 10);
    if (value != 0)
        return value;
    if (strcasecmp(sz, "alpha") == 0)
        return -30;
    if (strcasecmp(sz, "beta") == 0)
        return -20;
    if (strcasecmp(sz, "rc") == 0)
        return -10;
    return 0;
}

}  // namespace

// Returns 1 when szVer1 is newer, -1 when it is older and 0 when they are equal. A null on either
// side counts as equal, and an empty string is older than a non-empty one.
int UPDTCompareVersionString(const char *szVer1, const char *szVer2)
{
    if (!szVer1 || !szVer2)
        return 0;
    if (!*szVer1 && *szVer2)
        return -1;
    if (*szVer1 && !*szVer2)
        return 1;
    Components a = Split(szVer1), b = Split(szVer2);
    size_t common = a.count < b.count ? a.count : b.count;
    // The first differing component decides: "7.1.rc" against "7.1.0" compares -10 with 0 and
    // gives -1.
    for (size_t i = 0; i < common; ++i) {
        long va = ComponentValue(a.part[i]), vb = ComponentValue(b.part[i]);
        if (va != vb)
            return va > vb ? 1 : -1;
    }
    // With the common part equal, a further non-empty component makes its side newer, whatever its
    // value: "7.2.0" is above "7.2". Empty ones do not count, so "7.2.." equals "7.2".
    for (size_t i = common; i < a.count; ++i) {
        if (!a.part[i].empty())
            return 1;
    }
    for (size_t i = common; i < b.count; ++i) {
        if (!b.part[i].empty())
            return -1;
    }
    return 0;
}
