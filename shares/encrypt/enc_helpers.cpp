// The share record of an action, names, wrapping passphrases and the key folder.
#include <crypt.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "ea/ea_int.hpp"
#include "enc_int.hpp"
#include "shareset/shareset_int.hpp"
#include "vlib/walk.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::enc {

// WalkPathParent opens each parent folder and hands back the last component. The rename then works
// on the two descriptors, so a folder swapped in either path after the walk cannot redirect it.
int PathRename(const std::string &fromHost, const std::string &toHost)
{
    std::string fromLeaf, toLeaf;
    velm::ea::Fd fromDir(velm::ea::WalkPathParent(fromHost, fromLeaf));
    // Not walked when the first walk failed, so errno still tells of that one.
    velm::ea::Fd toDir(fromDir.Ok() ? velm::ea::WalkPathParent(toHost, toLeaf) : -1);
    return toDir.Ok() ? renameat(fromDir.Get(), fromLeaf.c_str(), toDir.Get(), toLeaf.c_str()) : -1;
}

int FolderRmdir(const std::string &host)
{
    std::string leaf;
    velm::ea::Fd dir(velm::ea::WalkPathParent(host, leaf));
    // AT_REMOVEDIR removes only an empty folder and fails on a file or link.
    return dir.Ok() ? unlinkat(dir.Get(), leaf.c_str(), AT_REMOVEDIR) : -1;
}

int RunToolOnWalked(std::vector<std::string> argv, const std::string &host, const std::vector<std::string> &after,
                    const ToolIo &io)
{
    std::string leaf;
    velm::ea::Fd dir(velm::ea::WalkPathParent(host, leaf));
    if (!dir.Ok())
        return -1;
    // The tool gets the path through the open descriptor, so dir must live until RunTool returns.
    // For a host path ending in "/b" the argument is the descriptor's path plus "/b", placed
    // between argv and after.
    argv.push_back(vlib::FdPath(dir.Get()) + "/" + leaf);
    argv.insert(argv.end(), after.begin(), after.end());
    return RunTool(argv, io);
}


ShareRef::~ShareRef()
{
    // A record borrowed from the context stays with its owner.
    if (owned)
        VELMShareFree(p);
}

bool ShareTake(const VELMSHAREENC &ctx, ShareRef &ref)
{
    if (!NameUsable(ctx))
        return false;
    // The context's own record is preferred and only borrowed; a lookup by name happens when there
    // is none.
    if (ctx.pShare) {
        ref.p = ctx.pShare;
        return true;
    }
    PVELMSHARE p = nullptr;
    if (VELMShareGet(ctx.szName, &p) != 0 || !p) {
        VLOG_ERR("VELMShareGet(%s) failed, velmerr=0x%04X", ctx.szName, VLIBCErrGet());
        VELMShareFree(p);
        return false;
    }
    ref.p = p;
    ref.owned = true;
    return true;
}

bool ShareSave(const VELMSHAREENC &ctx, const ShareRef &ref)
{
    // Nothing is saved for a borrowed record: changes to it are already in the caller's copy, and
    // storing them is left to the caller.
    if (!ref.owned)
        return true;
    /* Only the lock state: a change another caller made to the share since it was read stays. */
    if (velm::shareset::ShareLockStateSave(ctx.szName, *ref.p) != 0) {
        VLOG_ERR("VELMShareSet(%s) failed, velmerr=0x%04X", ctx.szName, VLIBCErrGet());
        return false;
    }
    return true;
}

bool NameUsable(const VELMSHAREENC &ctx)
{
    const char *szName = ctx.szName;
    // A length equal to the field size means there is no NUL in it. That is tested before strchr
    // and strcmp, which would read past the field. A slash, "." or ".." is refused because the
    // name becomes a component of paths in the key folder.
    size_t len = strnlen(szName, sizeof(ctx.szName));
    if (len == 0 || len == sizeof(ctx.szName) || strchr(szName, '/') || strcmp(szName, ".") == 0 ||
        strcmp(szName, "..") == 0) {
        VLOG_ERR("Invaild Argument (%s)=[%d]", "share name", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    return true;
}

bool LineSafe(std::string_view text, const char *szWhat)
{
    // The length 3 is given because the set contains a NUL, at which a plain C string would end.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos)
        return true;
    VLOG_ERR("Invaild Argument (%s)=[%d]", szWhat, 0);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}

bool PasswordUsable(const VELMSHAREENC &ctx)
{
    // As with names, a full field has no end and is refused. An empty passphrase passes here.
    size_t len = strnlen(ctx.szPassword, sizeof(ctx.szPassword));
    if (len == sizeof(ctx.szPassword)) {
        VLOG_ERR("Invaild Argument (%s)=[%d]", "passphrase", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    return LineSafe(std::string_view(ctx.szPassword, len), "passphrase");
}

std::string Md5Crypt(const char *szKey, const std::string &salt)
{
    struct crypt_data data;
    // crypt_r needs its state cleared before the first use.
    memset(&data, 0, sizeof(data));
    const char *szHash = crypt_r(szKey, salt.c_str(), &data);
    // Guards against a null result, a failure token and a hash of another scheme; each gives "".
    // The hash lies inside data, so it is returned as a string of its own.
    if (!szHash || strncmp(szHash, "$1$", 3) != 0)
        return "";
    return szHash;
}

std::string ExportPass()
{
    // The same text serves as passphrase of exported keys and as the salt setting in WrapPass.
    return std::string("$1$") + VELM_SHARE_ENC_SALT;
}

std::string WrapPass(const char *szName)
{
    // Depends on the share name and the built-in salt alone, so a key file wrapped under one name
    // does not open with the passphrase of another.
    return Md5Crypt(szName, ExportPass());
}

std::string KeyDir()
{
    return vlib::rooted(VELM_ENC_KEY_DIR);
}

std::string DefaultKeyPath(const char *szName)
{
    return KeyDir() + "/" + szName;
}

bool KeyPathDefault(VELMSHAREENC &ctx)
{
    // A path the caller has set is kept as it is.
    if (ctx.szKeyPath[0])
        return true;
    std::string path = DefaultKeyPath(ctx.szName);
    // The equal case is refused too, as the NUL needs a byte: a field of 256 takes 255 characters.
    if (path.size() >= sizeof(ctx.szKeyPath)) {
        VLOG_ERR("key path of [%s] too long", ctx.szName);
        VLIB_ERR(0xBF00);
        return false;
    }
    memcpy(ctx.szKeyPath, path.c_str(), path.size() + 1);
    return true;
}

bool WorkDirMake(const char *szTag, std::string &dir)
{
    // The name holds no "@", so BackupsFind never takes a work folder for a backup.
    dir = KeyDir() + "/." + szTag + ".XXXXXX";
    // mkdtemp puts the real name into dir in place and creates the folder with mode 0700.
    if (!mkdtemp(dir.data())) {
        VLOG_ERR("mkdtemp(%s) failed [%m]", dir.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

bool KeyDirMake()
{
    std::string dir = KeyDir();
    struct stat st;
    // lstat makes a link to a folder count as no folder: the link itself is removed and a real
    // folder made. That nothing was there to remove is no error.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if ((unlink(dir.c_str()) != 0 && errno != ENOENT) || mkdir(dir.c_str(), 0700) != 0) {
            VLOG_ERR("Failed to create encrypt key dir.");
            VLIB_ERR(VLIB_ERR_WRITE);
            return false;
        }
    }
    // Also done for a folder that was there before, whose mode may differ, and after mkdir, whose
    // mode is cut by the umask.
    if (chmod(dir.c_str(), 0700) != 0) {
        VLOG_ERR("Failed to create encrypt key dir.");
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

}  // namespace velm::enc
