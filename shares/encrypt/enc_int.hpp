// Pieces shared by the encryption actions: the wrapping passphrases, the key folder and
// its backups, the outside tools, and the actions themselves.
#ifndef VELM_SHARES_ENCRYPT_ENC_INT_HPP
#define VELM_SHARES_ENCRYPT_ENC_INT_HPP

#include <string>
#include <string_view>
#include <vector>

#include "velm/share_encrypt.h"
#include "vlib/error.h"
#include "vlib/proc_capture.hpp"

/* The salt of every key file's wrapping passphrase: part of the stored key format, so a
 * build for an appliance sets it to the value its stored key files were written with. */
#ifndef VELM_SHARE_ENC_SALT
#define VELM_SHARE_ENC_SALT "Vq7Ls0Ex"
#endif

namespace velm::enc {

/* A share's folder may lie in another share's folder, which others can write: these reach
 * it (and the other end of a rename) through its folder walked from "/" with no link at any
 * component, and act on it without following a link. 0, or -1 with errno. */
int PathRename(const std::string &fromHost, const std::string &toHost);
int FolderRmdir(const std::string &host);


/* Keeps the error record across steps that must not change it. */
struct ErrKeep {
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    ~ErrKeep() { VLIBCErrSetEx(code, szFile, line); }
};

constexpr const char *kWrapTool = "/usr/velm/sbin/ecryptfs-wrap-passphrase";
constexpr const char *kUnwrapTool = "/usr/velm/sbin/ecryptfs-unwrap-passphrase";
constexpr const char *kRewrapTool = "/usr/velm/sbin/ecryptfs-rewrap-passphrase";
constexpr const char *kMountTool = "/usr/velm/sbin/mount.ecryptfs";
constexpr const char *kKeyctl = "/usr/velm/sbin/keyctl";
constexpr const char *kUmount = "/bin/umount";
constexpr const char *kRm = "/bin/rm";
constexpr const char *kCp = "/bin/cp";
constexpr const char *kZebNotify = "/usr/velm/bin/velmzebnotify";
/* The descriptor on which the mount tool reads the passphrase. */
constexpr int kPassFd = 3;

/* The share record of an action: the context's, or one read by name and released with
 * the holder (owned). */
struct ShareRef {
    PVELMSHARE p = nullptr;
    bool owned = false;
    ShareRef() = default;
    ShareRef(const ShareRef &) = delete;
    ShareRef &operator=(const ShareRef &) = delete;
    ~ShareRef();
};
/* The context's record, or the share of the context's name (failure logged); the name
 * must be usable. */
bool ShareTake(const VELMSHAREENC &ctx, ShareRef &ref);
/* Saves a record read here with VELMShareSet (failure logged). */
bool ShareSave(const VELMSHAREENC &ctx, const ShareRef &ref);

/* A name that can stand as one path component and fits the context; else 0x0D00. */
bool NameUsable(const VELMSHAREENC &ctx);
/* A passphrase or key value the tools read one a line: no CR, LF or NUL in it; else
 * 0x0D00 (logged with szWhat, never the text). */
bool LineSafe(std::string_view text, const char *szWhat);
/* The context's passphrase ends inside its field and is line-safe; else 0x0D00. */
bool PasswordUsable(const VELMSHAREENC &ctx);
/* The MD5-crypt hash of szKey with szSalt (scheme and salt taken from it); "" on failure. */
std::string Md5Crypt(const char *szKey, const std::string &salt);
/* The wrapping passphrase of a share's key file: the hash of its name. */
std::string WrapPass(const char *szName);
/* The wrapping passphrase of an exported key file. */
std::string ExportPass();
/* The rooted key folder, and a share's default key file in it. */
std::string KeyDir();
std::string DefaultKeyPath(const char *szName);
/* Fills an empty key-file path with the default; a path that does not fit is refused
 * (0xBF00). */
bool KeyPathDefault(VELMSHAREENC &ctx);
/* Makes the key folder (mode 0700) when it is not a folder. */
bool KeyDirMake();
/* A fresh private work folder inside the key folder. */
bool WorkDirMake(const char *szTag, std::string &dir);

/* The backups of a share's key (host paths), newest first. */
std::vector<std::string> BackupsFind(const char *szName);
/* The file (in the key folder) and its name there are on the disk; else 0x0B00. */
bool OnDisk(const std::string &path);
/* The names of the folder are on the disk; else 0x0B00 (logged). */
bool FolderSynced(const std::string &dir);
/* A fresh backup of keyPath under the current time, made aside and renamed into place
 * once on the disk; the older backups are removed only then. */
bool BackupWrite(const char *szName, const std::string &keyPath);
/* Copies src over dst with /bin/cp -f. */
bool CopyFile(const std::string &src, const std::string &dst);

/* How an outside tool is run: its input lines on standard input, its output collected
 * when out is set, and a text readable on descriptor 3 when passFd is set. */
struct ToolIo {
    std::string input;
    std::string *out = nullptr;
    const std::string *passFd = nullptr;
    int timeoutSec = vlib::kCaptureTimeoutSec;
};
/* Runs argv (argv[0] the appliance path of the tool, run at its rooted path) without a
 * shell, standard error discarded, in a session of its own. The exit status, or -1 when it
 * could not be started or died by a signal (0x2A00), or did not end within timeoutSec
 * (0x2E00): it and what it started are then ended. */
int RunTool(const std::vector<std::string> &argv, const ToolIo &io);
/* RunTool with argv and, after it, the path under which the tool reaches host through its
 * folder walked from "/" with no link at any component (held open while it runs), then
 * after. -1 when the folder cannot be walked so. */
int RunToolOnWalked(std::vector<std::string> argv, const std::string &host, const std::vector<std::string> &after,
                    const ToolIo &io);

/* Wraps value with wrapPass into keyPath. */
bool KeyWrap(const std::string &keyPath, const std::string &value, const std::string &wrapPass);
/* Unwraps keyPath with wrapPass into value (0xA800 and logged when it gives no value). */
bool KeyUnwrap(const std::string &keyPath, const std::string &wrapPass, std::string &value);
/* Whether passphrase opens the key held in value (the passphrase itself or its hash). */
bool KeyMatches(const std::string &value, const char *szPassword, const std::string &wrapPass);

/* The actions. */
int Lock(VELMSHAREENC &ctx);
int Unlock(VELMSHAREENC &ctx);
int KeyWrite(VELMSHAREENC &ctx, int mode);
int KeyVerify(VELMSHAREENC &ctx, int mode);
int KeyExport(VELMSHAREENC &ctx);
int StorePathFill(VELMSHAREENC &ctx);
int KeyRename(VELMSHAREENC &ctx);
int StoreRetire(VELMSHAREENC &ctx, int action);
/* Clears the unmounted mount point of a share (moved aside when files were left in it). */
bool MountPointClear(const VELMSHARE &share);
/* The plugins of actions 1 and 2 around fn. */
int WithPlugins(int action, VELMSHAREENC &ctx, int (*fn)(VELMSHAREENC &));

}  // namespace velm::enc

#endif
