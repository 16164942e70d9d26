// A sandbox appliance with shares on /volume1, the real key wrapping tools of the stacked
// file system at their appliance paths, and fakes for the tools that would mount, unmount
// or notify for real.
#ifndef VELM_TEST_ENC_FIXTURE_HPP
#define VELM_TEST_ENC_FIXTURE_HPP

#include <functional>
#include <string>
#include <vector>

#include "../share/share_fixture.hpp"
#include "velm/share_encrypt.h"

namespace velmtest {

constexpr const char *kEncWrap = "/usr/velm/sbin/ecryptfs-wrap-passphrase";
constexpr const char *kEncUnwrap = "/usr/velm/sbin/ecryptfs-unwrap-passphrase";
constexpr const char *kEncRewrap = "/usr/velm/sbin/ecryptfs-rewrap-passphrase";
constexpr const char *kEncMount = "/usr/velm/sbin/mount.ecryptfs";
constexpr const char *kEncKeyctl = "/usr/velm/sbin/keyctl";
constexpr const char *kEncUmount = "/bin/umount";
constexpr const char *kEncNotify = "/usr/velm/bin/velmzebnotify";

class ShareEnc : public Shares {
protected:
    ShareEnc();
    void SetUp() override;

    /* Whether the machine has the key wrapping tools (ecryptfs-utils). */
    static bool HaveTools();
    /* Stores a share at /volume1/<name> with these status bits. */
    void Add(const char *name, unsigned status, int lenKey = 32);
    unsigned Status(const char *name);
    int LenKey(const char *name);

    /* The wrapping passphrase of a share's key file and the hash a key file of mode 3
     * holds, computed here with crypt(3). */
    static std::string WrapOf(const std::string &name);
    static std::string HashOf(const std::string &pass, const std::string &name);
    static std::string ExportText();
    /* Writes a key file with the real wrap tool (host path). */
    void WrapInto(const std::string &hostPath, const std::string &value, const std::string &wrap);
    /* What the real unwrap tool gives for a key file (host path), "<failed>" when nothing. */
    std::string Unwrap(const std::string &hostPath, const std::string &wrap);
    std::string KeyFile(const std::string &name) const;
    /* The backups of a share's key (host paths). */
    std::vector<std::string> Backups(const std::string &name) const;

    /* A zeroed context. */
    VELMSHAREENC Ctx(const char *name, int mode = 0, const char *pass = "");
    /* Every argument of every fake's calls and every log line, joined. */
    std::string Traces() const;
    /* The passphrase each mount read from its descriptor. */
    std::string MountPass(size_t n) const;

    std::string unwrapTool_, wrapTool_;
};

/* The same for the cases that wrap and unwrap keys: skipped without the tools. */
class ShareEncTools : public ShareEnc {
protected:
    void SetUp() override;
    int Act(int action, VELMSHAREENC &ctx) { return VELMShareEncryptionAction(action, &ctx); }
};

/* Runs fn with standard output sent to a file, and returns what was written. */
std::string CaptureStdout(const std::function<void()> &fn);

}  // namespace velmtest

#endif
