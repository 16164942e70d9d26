// The backup tasks of one settings file name folders instead of shares: "bkp_shares"
// a,b becomes "bkp_folders" /a:/b. Every section is converted on one copy of the file,
// which replaces it once all are done; a failure leaves the file as it was.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/fileutil.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"

namespace {

const char kForm[] = "\t%s=\"%s\"\n";
constexpr size_t kFoldersMax = 4093;

// The working copy beside the file, with its owner and mode; removed unless renamed over.
class WorkCopy {
public:
    explicit WorkCopy(const char *szConf) : conf_(szConf), path_(conf_ + ".XXXXXX") {}
    ~WorkCopy()
    {
        if (made_)
            unlink(path_.c_str());
    }
    WorkCopy(const WorkCopy &) = delete;
    WorkCopy &operator=(const WorkCopy &) = delete;

    // 0 / -1.
    int Make()
    {
        vlib::FilePtr in(fopen(conf_.c_str(), "re"));
        struct stat st;
        if (!in || fstat(fileno(in.get()), &st) != 0)
            return -1;
        int fd = mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        made_ = true;
        vlib::FilePtr out(fdopen(fd, "we"));
        if (!out) {
            close(fd);
            return -1;
        }
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), in.get())) > 0)
            if (fwrite(buf, 1, n, out.get()) != n)
                return -1;
        if (ferror(in.get()) || fflush(out.get()) != 0 || fchown(fd, st.st_uid, st.st_gid) != 0 ||
            fchmod(fd, st.st_mode & 07777) != 0)
            return -1;
        return fclose(out.release()) == 0 ? 0 : -1;
    }
    const char *Path() const { return path_.c_str(); }
    // Syncs the copy and renames it over the file. 0 / -1.
    int Commit()
    {
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        bool synced = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0)
            close(fd);
        if (!synced || rename(path_.c_str(), conf_.c_str()) != 0)
            return -1;
        made_ = false;
        return 0;
    }

private:
    std::string conf_, path_;
    bool made_ = false;
};

// "/" and the share list with each "," turned into ":/"; false when it does not fit.
bool FoldersOf(const char *szShares, std::string &folders)
{
    folders.clear();
    if (!*szShares)
        return true;
    folders = "/";
    for (const char *p = szShares; *p; p++) {
        if (*p == ',')
            folders += ":/";
        else
            folders += *p;
    }
    return folders.size() <= kFoldersMax;
}

// Converts one section of the copy. 0 / -1.
int ConvertSection(const char *szCopy, const char *szSection, PVLIB_SZHASH *ppHash)
{
    VLIBCSzHashClear(*ppHash);
    if (VLIBCFileGetSection(szCopy, szSection, ppHash) < 0)
        return -1;
    if (!VLIBCSzHashGetValue(*ppHash, "bkp_folders")) {
        const char *szShares = VLIBCSzHashGetValue(*ppHash, "bkp_shares");
        std::string folders;
        if (!szShares || !FoldersOf(szShares, folders))
            return -1;
        if (VLIBCSzHashSetValue(ppHash, "bkp_folders", folders.c_str()) < 0)
            return -1;
    }
    VLIBCSzHashRemoveKey(*ppHash, "bkp_shares");
    return VLIBCFileSetSection(szCopy, szSection, nullptr, *ppHash, kForm) == 1 ? 0 : -1;
}

int ConvertAll(const char *szConf, PVLIB_SZLIST *ppList, PVLIB_SZHASH *ppHash)
{
    // No section has nothing to convert; a listing that failed is no such file.
    int sections = VLIBCFileEnumSection(szConf, ppList);
    if (sections <= 0)
        return sections;
    WorkCopy copy(szConf);
    if (copy.Make() < 0)
        return -1;
    for (int i = 0; i < (*ppList)->nItem; i++)
        if (ConvertSection(copy.Path(), VLIBCSzListGet(*ppList, i), ppHash) < 0)
            return -1;
    return copy.Commit();
}

}  // namespace

int UpdateBkpConf(const char *szConf)
{
    if (steps::files::UnreadablePath(szConf)) {
        STEP_ERR("Fail to convert bkp_share to bkp_folder in %s", szConf);
        return -1;
    }
    if (!VLIBCFileExist(szConf))
        return 0;
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    int ret = 0;
    if (!pHash || !pList) {
        STEP_ERR("Out of memory");
        ret = -1;
    } else if (ConvertAll(szConf, &pList, &pHash) < 0) {
        STEP_ERR("Fail to convert bkp_share to bkp_folder in %s", szConf);
        ret = -1;
    }
    VLIBCSzHashFree(pHash);
    VLIBCSzListFree(pList);
    return ret;
}
