/*
 * Builds a sandbox in which share encryption can run without mounting anything, and works out
 * independently what it should have stored. The real wrap and unwrap tools are linked to their
 * appliance paths, while mount, umount, keyctl, the notifier and the rewrap tool are fakes that
 * record their calls. Key files are written and read on host paths through Pipe, which reports
 * trouble as "<failed>", and the expected passphrases and hashes come from crypt(3). After an
 * action, the cases read the results from the share records, the key folder and the fakes'
 * recordings.
 */
#include "enc_fixture.hpp"

#include <crypt.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "encrypt/enc_int.hpp"
#include "volume_view.hpp"

namespace velmtest {

namespace {

// Searches these folders in order and ignores PATH. An empty string means not installed, which
// HaveTools tests for.
std::string Found(const char *name)
{
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string cand = std::string(dir) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0)
            return cand;
    }
    return "";
}

/* Runs a host tool with input on its standard input; its output, or "<failed>". */
std::string Pipe(const std::vector<std::string> &argv, const std::string &input, bool wantOut)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return "<failed>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // The child must drop its copy of the writing end, or its own standard input would never
        // come to an end.
        close(in[1]);
        close(out[0]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; the status 127 turns into "<failed>" in the parent. _exit
        // keeps the child from flushing the parent's buffers or running its exit handlers.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this end open, the read loop below would never see the end of the
    // output.
    close(out[1]);
    // All input is sent before any output is read, so both must fit the pipes' buffers, as the few
    // short lines used here do.
    if (write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<failed>";
    // Without wantOut success is the empty string, so a caller can compare with "" and still see
    // "<failed>".
    return wantOut ? text : "";
}

}  // namespace

ShareEnc::ShareEnc() : unwrapTool_(Found("ecryptfs-unwrap-passphrase")), wrapTool_(Found("ecryptfs-wrap-passphrase")) {}

bool ShareEnc::HaveTools()
{
    return !Found("ecryptfs-unwrap-passphrase").empty() && !Found("ecryptfs-wrap-passphrase").empty();
}

void ShareEnc::SetUp()
{
    box.Mkdir("/tmp");
    box.Mkdir("/dev");
    box.Mkdir("/volume1");
    VolumeViewAdd(box, 1, 2);
    if (!box.Exists("/dev/null"))
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
    Conf("[global]\n");
    box.LinkTool("/bin/cp", "cp");
    box.LinkTool("/bin/rm", "rm");
    if (HaveTools()) {
        box.LinkTool(kEncWrap, "ecryptfs-wrap-passphrase");
        box.LinkTool(kEncUnwrap, "ecryptfs-unwrap-passphrase");
    }
    // The mount's passphrase arrives on descriptor 3; the fake saves it as pass.<n>, where
    // MountPass looks for it.
    fakes.Install(kEncMount, {{"*", "", 0, "cat <&3 > \"$FAKE_STATE/pass.$n\""}});
    fakes.Install(kEncUmount);
    fakes.Install(kEncKeyctl);
    fakes.Install(kEncNotify);
    /* The rewrap tool reads the old and the new wrapping passphrase, one a line. */
    const std::string rewrap =
        "old=$(sed -n 1p \"$FAKE_STATE/stdin.$n\"); new=$(sed -n 2p \"$FAKE_STATE/stdin.$n\")\n"
        "v=$(printf '%s\\n' \"$old\" | " + unwrapTool_ + " \"$1\" 2>/dev/null | sed -n 2p)\n"
        "[ -n \"$v\" ] || exit 1\n"
        "printf '%s\\n%s\\n' \"$v\" \"$new\" | " + wrapTool_ + " \"$1\" >/dev/null 2>&1 || exit 1\n";
    // The script unwraps the file with the old passphrase, takes the second line of output as the
    // value and wraps it with the new one. If that value is empty it exits with 1 before the key
    // file is written.
    fakes.Install(kEncRewrap, {{"*", "", 0, rewrap}}, true);
}

void ShareEncTools::SetUp()
{
    ShareEnc::SetUp();
    if (!HaveTools())
        GTEST_SKIP() << "ecryptfs-wrap-passphrase and -unwrap-passphrase (ecryptfs-utils) "
                        "are not installed";
}

// A share that exists keeps its path and other fields, and only status and key length change;
// otherwise one is made from the template. A failed ASSERT leaves this method only, not the
// calling case.
void ShareEnc::Add(const char *name, unsigned status, int lenKey)
{
    ShareHolder old;
    old.p = Get(name);
    if (old.p) {
        old.p->status = status;
        old.p->lenEncKey = lenKey;
        ASSERT_EQ(0, VELMShareSet(name, old.p, nullptr));
        return;
    }
    std::string path = std::string("/volume1/") + name;
    VELMSHARE t = ShareTemplate(name, path.c_str());
    t.status = status;
    t.lenEncKey = lenKey;
    ASSERT_EQ(0, SetAndDump(t));
}

unsigned ShareEnc::Status(const char *name)
{
    ShareHolder s;
    s.p = Get(name);
    // A missing share answers with every bit set, so compare the whole value before testing a
    // single flag.
    return s.p ? s.p->status : 0xFFFFFFFF;
}

int ShareEnc::LenKey(const char *name)
{
    ShareHolder s;
    s.p = Get(name);
    return s.p ? s.p->lenEncKey : -1;
}

std::string ShareEnc::ExportText()
{
    return std::string("$1$") + VELM_SHARE_ENC_SALT;
}

std::string ShareEnc::WrapOf(const std::string &name)
{
    // crypt_r needs this zeroed before its first use. Its result lies inside data, and the
    // returned string copies it in time.
    struct crypt_data data = {};
    return crypt_r(name.c_str(), ExportText().c_str(), &data);
}

std::string ShareEnc::HashOf(const std::string &pass, const std::string &name)
{
    struct crypt_data data = {};
    // The share's wrapping passphrase serves as the setting, from which crypt takes the "$1$"
    // method and the salt.
    return crypt_r(pass.c_str(), WrapOf(name).c_str(), &data);
}

void ShareEnc::WrapInto(const std::string &hostPath, const std::string &value, const std::string &wrap)
{
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    // The tool reads the value and then the wrapping passphrase, one a line.
    ASSERT_EQ("", Pipe({wrapTool_, hostPath}, value + "\n" + wrap + "\n", false));
}

std::string ShareEnc::Unwrap(const std::string &hostPath, const std::string &wrap)
{
    std::string out = Pipe({unwrapTool_, hostPath}, wrap + "\n", true);
    // The tool's first line is not part of the key: "prompt\nkey\n" gives "key". Output without a
    // newline counts as failed.
    size_t nl = out.find('\n');
    if (out == "<failed>" || nl == std::string::npos)
        return "<failed>";
    std::string value = out.substr(nl + 1);
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string ShareEnc::KeyFile(const std::string &name) const
{
    return box.Path(std::string(VELM_ENC_KEY_DIR) + "/" + name);
}

std::vector<std::string> ShareEnc::Backups(const std::string &name) const
{
    std::vector<std::string> found;
    if (!box.Exists(VELM_ENC_KEY_DIR))
        return found;
    for (const std::string &entry : box.List(VELM_ENC_KEY_DIR))
        if (entry.rfind(name + "@", 0) == 0)
            found.push_back(box.Path(std::string(VELM_ENC_KEY_DIR) + "/" + entry));
    std::sort(found.begin(), found.end());
    return found;
}

VELMSHAREENC ShareEnc::Ctx(const char *name, int mode, const char *pass)
{
    VELMSHAREENC ctx;
    memset(&ctx, 0, sizeof(ctx));
    // A name too long for the field is cut and still ends in a zero; a case that wants an unended
    // name must fill the field itself.
    snprintf(ctx.szName, sizeof(ctx.szName), "%s", name);
    snprintf(ctx.szPassword, sizeof(ctx.szPassword), "%s", pass);
    ctx.keyMode = mode;
    ctx.lenKey = 32;
    return ctx;
}

std::string ShareEnc::Traces() const
{
    std::string all = log.All();
    for (const char *tool : {kEncMount, kEncUmount, kEncKeyctl, kEncNotify, kEncRewrap})
        for (const std::string &line : fakes.CallLines(tool))
            all += "\n" + line;
    return all;
}

std::string ShareEnc::MountPass(size_t n) const
{
    return box.Read(fakes.StateDir(kEncMount) + "/pass." + std::to_string(n));
}

std::string CaptureStdout(const std::function<void()> &fn)
{
    char path[] = "/tmp/velm-enc-stdout.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "<no capture>";
    // Sends text already buffered to the old output, so that it does not land in the capture. The
    // second flush, after fn, brings fn's own text into the file before the descriptor is switched
    // back.
    fflush(stdout);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    // Reached only when fn returns normally; an exception from it would leave standard output in
    // the file.
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::string text = ReadHostFile(path);
    unlink(path);
    return text;
}

}  // namespace velmtest
