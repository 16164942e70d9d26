// Every share road cut off anywhere: killed, or with the power lost, before each change it
// makes (each write, rename, removal, folder made and sync of the road and of every program it
// runs), then the next share change, then what the user does next: the share looked up, a
// file of it read, and an encrypted share locked and unlocked with its passphrase, its old
// bytes read through it. Each cut ends with the share as it was before the road or as the
// road leaves it, its data readable through it; a road that ended as before runs again, to
// its end.
//
// The encrypted store is a stand-in: the key files are the real wrapping tools' (ecryptfs-
// utils), the mount tool binds the store at the share's path once the passphrase matches the
// one the store was first mounted with (kept in an attribute of the store, so that the store's
// folder shows only what was written through it) and lists it in the sandbox's mount
// table, the unmount tool undoes one bind (a folder that is no mount is already unmounted, as
// after a power cut), and a power cut drops every bind before the disk goes back. So the sweep
// sees which store a share opens onto, with which passphrase, and every byte that reaches it;
// it does not see ciphertext, file names encrypted, the kernel's key ring, a real unmount's
// refusal of a folder that is no mount, writes through the store that the cut would lose (they
// stay), or a store copied to another volume keeping its passphrase (the copy does not carry
// the attribute that holds it).
//
// CI runs a sample of the cut points of each road; VELM_CUT_SWEEP=full runs them all, and
// VELM_CUT_SWEEP_SHARD=i/n the ith of n shares of them (sh scripts/cutoff-sweep.sh shares).
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../encrypt/enc_fixture.hpp"
#include "cut_sweep.hpp"
#include "loop_device.hpp"
#include "powercut.hpp"
#include "velm/nfs.h"
#include "velm/share_set.h"
#include "vlib/error.h"
#include "vlib/mresult.h"
#include "vlib/velminfo.h"
#include "volume_view.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char *kPass = "pw";
constexpr const char *kData = "data";
const char kRule[] = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";

/* A share as the user finds it: absent (enc -1), plain (0), unlocked (2) or locked (3). */
struct Share {
    const char *name;
    const char *path;
    int enc;
};

/* A state of a road's share: the shares looked up, and what else must hold. */
struct State {
    std::vector<Share> shares;
    /* The export table ("" none; null: not looked at). */
    const char *exports = nullptr;
    /* Files of the data that stand outside any share (a share's folder kept by a delete),
     * "host path" each holding kData. */
    std::vector<std::string> files = {};
    /* An encrypted share's store and key kept by a delete: the name whose key must open
     * with the passphrase and the store that must hold the data. */
    const char *keptKey = nullptr;
    const char *keptStore = nullptr;
};

/* Keyed: plain, with the key file its encryption will use (the passphrase given). */
enum class Before { Folder, Plain, Keyed, Unlocked, Locked };

struct Road {
    const char *what;
    Before before;
    std::vector<std::string> args;  // of run_road, after CLOCK
    State old, now;
    /* Steps (as the power-cut library tells them, the sandbox root left out) after whose
     * first the sample cuts too: where a fault of this road was found. */
    std::vector<std::string> marks = {};
};

std::string Exports(const char *path)
{
    return std::string("\n") + path + "\t10.0.0.5" + kRule;
}

const std::string kExportsDocs = Exports("/volume1/docs");
const std::string kExportsPapers = Exports("/volume1/papers");
const std::string kExportsDocs2 = Exports("/volume2/docs");

const std::vector<Road> &Roads()
{
    const std::string status2 = std::to_string(VELM_SHARE_ENC_MOUNTED), status3 = std::to_string(VELM_SHARE_ENC_LOCKED);
    static const std::vector<Road> roads = {
        {"create", Before::Folder, {"share-create", "docs", "/volume1/docs", "0"},
         {{{"docs", nullptr, -1}}, nullptr, {"/volume1/docs/a.txt"}},
         {{{"docs", "/volume1/docs", 0}}, nullptr}},
        {"rename", Before::Plain, {"share-set", "docs", "papers", "/volume1/papers", "0"},
         {{{"docs", "/volume1/docs", 0}, {"papers", nullptr, -1}}, kExportsDocs.c_str()},
         {{{"papers", "/volume1/papers", 0}, {"docs", nullptr, -1}}, kExportsPapers.c_str()}},
        {"move to another volume", Before::Plain, {"share-set", "docs", "docs", "/volume2/docs", "0"},
         {{{"docs", "/volume1/docs", 0}}, kExportsDocs.c_str()},
         {{{"docs", "/volume2/docs", 0}}, kExportsDocs2.c_str()},
         {"rename docs"}},
        {"encrypt", Before::Keyed, {"share-set", "docs", "docs", "/volume1/docs", status2},
         {{{"docs", "/volume1/docs", 0}}, kExportsDocs.c_str()},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {"rename docs_bkp", "made /volume1/@docs@", "rename a.txt", "write /usr/velm/etc/.encrypt/docs-",
          "rename /usr/velm/etc/.encrypt/docs@1001"}},
        {"lock", Before::Unlocked, {"share-lock", "docs"},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {{{"docs", "/volume1/docs", 3}}, kExportsDocs.c_str()}},
        {"unlock", Before::Locked, {"share-unlock", "docs", kPass},
         {{{"docs", "/volume1/docs", 3}}, kExportsDocs.c_str()},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {"made /volume1/docs"}},
        {"remove the encryption", Before::Unlocked, {"share-set", "docs", "docs", "/volume1/docs", "0"},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {{{"docs", "/volume1/docs", 0}}, kExportsDocs.c_str()},
         {"rename docs"}},
        {"rename a locked encrypted share", Before::Locked,
         {"share-set", "docs", "papers", "/volume1/papers", status3},
         {{{"docs", "/volume1/docs", 3}, {"papers", nullptr, -1}}, kExportsDocs.c_str()},
         {{{"papers", "/volume1/papers", 3}, {"docs", nullptr, -1}}, kExportsPapers.c_str()},
         {"rename @papers@", "unlink /usr/velm/etc/.encrypt/.change."}},
        {"rename a locked encrypted share, its path kept", Before::Locked,
         {"share-set", "docs", "papers", "/volume1/docs", status3},
         {{{"docs", "/volume1/docs", 3}, {"papers", nullptr, -1}}, kExportsDocs.c_str()},
         {{{"papers", "/volume1/docs", 3}, {"docs", nullptr, -1}}, kExportsDocs.c_str()},
         {"rename /usr/velm/etc/.encrypt/papers", "unlink /usr/velm/etc/.encrypt/.change."}},
        {"move an unlocked encrypted share to another volume", Before::Unlocked,
         {"share-set", "docs", "docs", "/volume2/docs", status2},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {{{"docs", "/volume2/docs", 3}}, kExportsDocs2.c_str()}},
        {"move a locked encrypted share to another volume", Before::Locked,
         {"share-set", "docs", "docs", "/volume2/docs", status3},
         {{{"docs", "/volume1/docs", 3}}, kExportsDocs.c_str()},
         {{{"docs", "/volume2/docs", 3}}, kExportsDocs2.c_str()}},
        {"rename an unlocked encrypted share", Before::Unlocked,
         {"share-set", "docs", "papers", "/volume1/papers", status2},
         {{{"docs", "/volume1/docs", 2}, {"papers", nullptr, -1}}, kExportsDocs.c_str()},
         {{{"papers", "/volume1/papers", 3}, {"docs", nullptr, -1}}, kExportsPapers.c_str()}},
        {"delete with the data", Before::Plain, {"share-delete", "docs", "1"},
         {{{"docs", "/volume1/docs", 0}}, kExportsDocs.c_str()},
         {{{"docs", nullptr, -1}}, ""}},
        {"delete, the data kept", Before::Plain, {"share-delete", "docs", "0"},
         {{{"docs", "/volume1/docs", 0}}, kExportsDocs.c_str()},
         {{{"docs", nullptr, -1}}, "", {"/volume1/docs/a.txt"}}},
        {"delete a locked encrypted share with the data", Before::Locked, {"share-delete", "docs", "1"},
         {{{"docs", "/volume1/docs", 3}}, kExportsDocs.c_str()},
         {{{"docs", nullptr, -1}}, ""},
         {"rename docs"}},
        {"delete an unlocked encrypted share with the data", Before::Unlocked, {"share-delete", "docs", "1"},
         {{{"docs", "/volume1/docs", 2}}, kExportsDocs.c_str()},
         {{{"docs", nullptr, -1}}, ""},
         {"rename docs"}},
        {"delete a locked encrypted share, the data kept", Before::Locked, {"share-delete", "docs", "0"},
         {{{"docs", "/volume1/docs", 3}}, kExportsDocs.c_str()},
         {{{"docs", nullptr, -1}}, "", {}, "docs", "/volume1/@docs@"}},
        {"move", Before::Folder,
         {"share-move", "/volume1/docs", "/volume2/docs", std::to_string(VELM_SHARE_MOVE_ALL)},
         {{}, nullptr, {"/volume1/docs/a.txt"}},
         {{}, nullptr, {"/volume2/docs/a.txt"}}},
    };
    return roads;
}

class ShareCutSweep : public velmtest::ShareEncTools {
protected:
    void SetUp() override
    {
        ShareEncTools::SetUp();
        if (IsSkipped())
            return;
        std::string why;
        if (geteuid() != 0 || !velmtest::PrivateMounts(why))
            GTEST_SKIP() << "the store's stand-in binds folders: " << (why.empty() ? "not root" : why);
        box.Mkdir("/simkernel");
        box.LinkTool("/bin/mv", "mv");
        fakes.Install("/usr/velm/bin/velmacltool");
        velmtest::VolumeViewAdd(box, 2, 3, "raid5");
        box.Write("/sys/block/md3/md/writebio", "1");
        box.Mkdir("/lib");
        fs::copy_file(VELM_EXPORTENT_STANDIN, box.Path(PLAT_EXPORTENT_LIB));
        box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nsupportNFS=\"yes\"\n");
        box.Write("/etc/velminfo.conf", "defshare=\"docs\"\n");
        VLIBCConfSupportReset();
        /* The store: bound at the share's path once the passphrase is the one it first had,
         * and listed in the mount table as the library reads it. A mount and an unmount are
         * one act of the kernel: the table and what the host's tools keep in /run are no
         * steps of a road (Cuts()), so no cut falls between the bind and its line. */
        const std::string table = "R='" + box.Root() + "'\nT=\"$R/proc/mounts\"\nN=\"$R/.fake/mounts.new\"\n";
        fakes.Install(velmtest::kEncMount,
                      {{"*", "", 0,
                        table + "pass=$(cat <&3 | cksum)\n"
                                "a=user.velm-passphrase\n"
                                "if sig=$(getfattr --only-values -n $a \"$1\" 2>/dev/null); then\n"
                                "  [ \"$sig\" = \"$pass\" ] || exit 1\n"
                                "else setfattr -n $a -v \"$pass\" \"$1\" && sync \"$1\" || exit 1; fi\n"
                                "/bin/mount --bind \"$1\" \"$2\" || exit 1\n"
                                "at=$(readlink -f \"$2\")\n"
                                "printf '%s %s ecryptfs rw 0 0\\n' \"${1#\"$R\"}\" \"${at#\"$R\"}\" >> \"$T\"\n"}});
        fakes.Install(velmtest::kEncUmount, {{"*", "", 0,
                                              table + "for p; do :; done\n"
                                                      "at=$(readlink -f \"$p\")\n"
                                                      "if /bin/umount \"$p\" 2>/dev/null; then\n"
                                                      "  awk -v m=\" ${at#\"$R\"} ecryptfs \" 'NR == FNR "
                                                      "{ if (index($0, m)) last = FNR; next } FNR != last' "
                                                      "\"$T\" \"$T\" > \"$N\" && mv \"$N\" \"$T\"; exit 0\n"
                                                      "fi\n"
                                                      "mountpoint -q \"$p\" && exit 1\n"
                                                      "exit 0\n"}});
        base_ = box.Root() + ".base";
        Snapshot(base_);
    }
    void TearDown() override
    {
        UnmountAll();
        for (const std::string &dir : {base_, road_})
            if (!dir.empty())
                fs::remove_all(dir);
    }

    /* Every bind below the sandbox undone, deepest first, as a power cut undoes them, and
     * the mount table without them. */
    void UnmountAll()
    {
        std::string table, line;
        std::istringstream lines(box.Read("/proc/mounts"));
        while (std::getline(lines, line))
            if (line.find(" ecryptfs ") == std::string::npos)
                table += line + "\n";
        box.Write("/proc/mounts", table);
        for (;;) {
            std::vector<std::string> points = MountPoints();
            if (points.empty())
                return;
            std::sort(points.begin(), points.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
            for (const std::string &p : points)
                umount2(p.c_str(), MNT_DETACH);
        }
    }
    void Snapshot(const std::string &to)
    {
        fs::remove_all(to);
        ASSERT_EQ(0, system(("cp -a '" + box.Root() + "' '" + to + "'").c_str()));
    }
    /* The sandbox as it was in the snapshot, the stores of unlocked shares bound again. */
    void Restore(const std::string &from, bool bound)
    {
        UnmountAll();
        for (const auto &e : fs::directory_iterator(box.Root()))
            fs::remove_all(e.path());
        ASSERT_EQ(0, system(("cp -a '" + from + "/.' '" + box.Root() + "/'").c_str()));
        /* The share database is built again at the first open, as after a restart: a database
         * copied with the snapshot may or may not count as current (an inode number used
         * again), and a road would take other steps from one run to the next. */
        DbDrop();
        if (bound) {
            ASSERT_EQ(0, mount(box.Path("/volume1/@docs@").c_str(), box.Path("/volume1/docs").c_str(), nullptr,
                               MS_BIND, nullptr));
            box.Write("/proc/mounts", box.Read("/proc/mounts") + "/volume1/@docs@ /volume1/docs ecryptfs rw 0 0\n");
        }
        VLIBCConfSupportReset();
    }

    /* The share database and what its builds left; it lives in /tmp, which a restart empties. */
    void DbDrop()
    {
        for (const auto &e : fs::directory_iterator(box.Path("/tmp")))
            if (e.path().filename().string().rfind(".db.velmshare", 0) == 0)
                fs::remove_all(e.path());
    }

    int Enc(int action, const char *name, int mode = VELM_ENC_KEYMODE_SHARE)
    {
        VELMSHAREENC ctx = Ctx(name, mode, kPass);
        return VELMShareEncryptionAction(action, &ctx);
    }
    int Create(const char *name, const char *path)
    {
        VELMSHARE t = velmtest::ShareTemplate(name, path);
        return VELMShareSet(nullptr, &t, nullptr);
    }

    /* The state before the road, made once and kept as a snapshot. */
    void Prepare(const Road &r)
    {
        Restore(base_, false);
        box.Write("/volume1/docs/a.txt", kData);
        if (r.before != Before::Folder) {
            ASSERT_EQ(0, Create("docs", "/volume1/docs"));
            box.Write("/etc/exports", kExportsDocs);
        }
        if (r.before != Before::Folder && r.before != Before::Plain)
            ASSERT_EQ(0, Enc(VELM_ENC_KEY_WRITE, "docs", VELM_ENC_KEYMODE_PLAIN));
        if (r.before == Before::Unlocked || r.before == Before::Locked) {
            velmtest::ShareHolder s;
            s.p = Get("docs");
            ASSERT_TRUE(s.p);
            s.p->status = VELM_SHARE_ENC_MOUNTED;
            ASSERT_EQ(0, VELMShareSet("docs", s.p, nullptr)) << std::hex << VLIBCErrGet() << Telling(log.All());
        }
        if (r.before == Before::Locked)
            ASSERT_EQ(0, Enc(VELM_ENC_LOCK, "docs"));
        bound_ = r.before == Before::Unlocked;
        road_ = box.Root() + ".road";
        UnmountAll();
        Snapshot(road_);
    }

    /* The fakes' state, the sandbox's kernel tables and the host's /run (kept there by the
     * host's mount tools) are no steps: what the kernel holds does not go back at a cut. */
    velmtest::PowerCut Cuts()
    {
        return velmtest::PowerCut(box.Path("/.powercut"), {box.Path("/.fake/"), box.Path("/proc/"), "/run/"});
    }

    int RunRoad(const Road &r, const std::vector<std::string> &env)
    {
        std::vector<std::string> argv = {VELM_RUN_ROAD, "1000"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        std::vector<std::string> all = env;
        all.push_back("VELM_ROOT=" + box.Root());
        return velmtest::RunWithEnv(argv, all);
    }

    /* Whether the state holds as far as a look-up tells: "" or what differs. With lockedOk,
     * an unlocked share may be found locked: a cut may leave its store unmounted, and its
     * data is read after the unlock. */
    std::string LookedUp(const State &s, bool lockedOk = false)
    {
        std::string out;
        for (const Share &want : s.shares) {
            velmtest::ShareHolder got;
            int rc = VELMShareGet(want.name, &got.p);
            if (want.enc < 0) {
                if (rc == 0 || VLIBCErrGet() != VELM_ERR_SHARE_NOT_FOUND)
                    out += std::string(" ") + want.name + (rc == 0 ? " is there" : " cannot be looked up");
                continue;
            }
            if (rc != 0) {
                char code[16];
                snprintf(code, sizeof(code), "0x%04X", VLIBCErrGet());
                out += std::string(" ") + want.name + " not found " + code;
            } else if (const int enc = (int)(got.p->status & VELM_SHARE_ENC_MASK);
                       strcmp(got.p->szPath, want.path) != 0 ||
                       (enc != want.enc && !(lockedOk && want.enc == 2 && enc == 3))) {
                out += std::string(" ") + want.name + " at " + got.p->szPath + " status " +
                       std::to_string(got.p->status & 0xF);
            }
        }
        for (const std::string &file : s.files)
            if (!box.Exists(file))
                out += " no " + file;
        if (s.exports && (box.Exists("/etc/exports") ? box.Read("/etc/exports") : "") != s.exports)
            out += " exports [" + (box.Exists("/etc/exports") ? box.Read("/etc/exports") : "") + "]";
        return out;
    }

    std::string ReadData(const std::string &abs)
    {
        if (!box.Exists(abs))
            return "<none>";
        return box.Read(abs);
    }

    /* With the encrypted shares locked, the data stands in their stores alone: a clear copy
     * left anywhere else (the share's path, a "@tmp", a "_bkp" folder) is named. A store still
     * mounted at a locked share's path (an unlock cut off before it saved the record) is the
     * next unlock's to unmount; the file services do not serve a locked share. */
    std::string ClearCopies()
    {
        std::string out;
        for (const char *volume : {"/volume1", "/volume2"})
            for (const auto &e : fs::recursive_directory_iterator(box.Path(volume)))
                if (e.path().filename() == "a.txt" && !e.is_symlink()) {
                    const fs::path folder = e.path().parent_path();
                    const std::string name = folder.filename().string();
                    const bool store = name.size() > 1 && name.front() == '@' && name.back() == '@';
                    if (!store && !Mounted(folder.string()))
                        out += " a clear copy at " + WithoutRoot(e.path().string());
                }
        return out;
    }
    bool Mounted(const std::string &host)
    {
        const std::vector<std::string> points = MountPoints();
        return std::find(points.begin(), points.end(), host) != points.end();
    }
    /* The mount points below the sandbox. */
    std::vector<std::string> MountPoints()
    {
        std::vector<std::string> points;
        std::ifstream in("/proc/self/mountinfo");
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string id, parent, devs, root, point;
            f >> id >> parent >> devs >> root >> point;
            if (point.rfind(box.Root() + "/", 0) == 0)
                points.push_back(point);
        }
        return points;
    }

    /* What the user reads through the state's shares: "" or what fails. */
    std::string Reads(const State &s)
    {
        std::string out;
        for (const Share &sh : s.shares) {
            if (sh.enc < 0)
                continue;
            if (sh.enc == 2 && Enc(VELM_ENC_LOCK, sh.name) != 0)
                out += std::string(" lock of ") + sh.name + " failed";
            if (sh.enc > 0)
                out += ClearCopies();
            if (sh.enc > 0 && Enc(VELM_ENC_UNLOCK, sh.name) != 0) {
                char code[16];
                snprintf(code, sizeof(code), "0x%04X", VLIBCErrGet());
                out += std::string(" unlock of ") + sh.name + " failed " + code;
            }
            const std::string data = ReadData(std::string(sh.path) + "/a.txt");
            if (data != kData)
                out += std::string(" ") + sh.name + " reads [" + data + "]";
            if (sh.enc == 3 && Enc(VELM_ENC_LOCK, sh.name) != 0)
                out += std::string(" lock of ") + sh.name + " again failed";
        }
        for (const std::string &file : s.files)
            if (ReadData(file) != kData)
                out += " " + file + " reads [" + ReadData(file) + "]";
        if (s.keptKey) {
            if (Enc(VELM_ENC_KEY_VERIFY, s.keptKey, VELM_ENC_KEYMODE_HASH) != 0)
                out += std::string(" the kept key of ") + s.keptKey + " does not open";
            if (ReadData(std::string(s.keptStore) + "/a.txt") != kData)
                out += std::string(" the kept store reads [") + ReadData(std::string(s.keptStore) + "/a.txt") + "]";
        }
        return out;
    }

    /* "old", "new", or what the share is instead. */
    std::string Outcome(const Road &r)
    {
        const std::string old = LookedUp(r.old), now = LookedUp(r.now);
        /* A bare data move (no share names the data) cut off after its copy arrived whole and
         * before the source went leaves both copies: the data is whole where it was and where it
         * went, and the move again is refused (the destination holds data). */
        if (r.old.shares.empty() && old.empty() && now.empty()) {
            const std::string reads = Reads(r.old) + Reads(r.now);
            return reads.empty() ? "new" : "both but" + reads;
        }
        const State *s = old.empty()                 ? &r.old
                         : now.empty()               ? &r.now
                         : LookedUp(r.old, true).empty() ? &r.old
                                                     : nullptr;
        if (!s)
            return "neither: against the old:" + old + "; against the new:" + now;
        const std::string reads = Reads(*s);
        if (!reads.empty())
            return std::string(s == &r.old ? "old" : "new") + " but" + reads;
        return s == &r.old ? "old" : "new";
    }

    std::string WithoutRoot(std::string text)
    {
        for (size_t at; (at = text.find(box.Root())) != std::string::npos;)
            text.erase(at, box.Root().size());
        return text;
    }

    /* The key files of a sandbox (or a snapshot of it), each name with its bytes. */
    static std::string Keys(const std::string &root)
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root + VELM_ENC_KEY_DIR, ec))
            if (e.is_regular_file())
                files.push_back(e.path().filename().string() + "=" +
                                std::to_string(std::hash<std::string>()(velmtest::ReadHostFile(e.path().string()))));
        std::sort(files.begin(), files.end());
        std::string out;
        for (const std::string &f : files)
            out += (out.empty() ? "" : " ") + f;
        return out;
    }

    /* The lines of a log that tell about the shares (the storage library's questions about
     * the sandbox's disks left out), the last of them. */
    static std::string Telling(const std::string &all)
    {
        std::string out;
        std::istringstream in(all);
        for (std::string line; std::getline(in, line);)
            if (line.find("disk") == std::string::npos && line.find("space_") == std::string::npos &&
                line.find("usbportcfg") == std::string::npos)
                out += line + "\n";
        return out.size() > 3000 ? out.substr(out.size() - 3000) : out;
    }

    /* One cut and what follows it: "" when it ends old or new and whole. */
    std::string CutAt(const Road &r, size_t n, bool powerLoss, std::string &said)
    {
        Restore(road_, bound_);
        {
            velmtest::PowerCut power = Cuts();
            int rc = RunRoad(r, power.EnvStoppingAt(n));
            if (!power.Stopped())
                return "the road was not cut off (" + std::to_string(rc) + ")";
            said = power.StepSaid(n);
            /* The binds go first: a folder the cut removes is a mount point then, never the
             * store bound at it. */
            if (powerLoss) {
                UnmountAll();
                power.Cut();
                UnmountAll();
                DbDrop();
            }
        }
        fs::remove_all(box.Path("/.powercut"));
        log.Clear();
        const std::string fault = Recovered(r);
        return fault.empty() ? "" : fault + "\n  logged:\n" + Telling(log.All());
    }

    /* The next share change, what the user does then, and the road again when it ended old. */
    std::string Recovered(const Road &r)
    {
        if (Create("next", "/volume1/next") != 0) {
            char code[16];
            snprintf(code, sizeof(code), "0x%04X", VLIBCErrGet());
            return std::string("the next share change failed ") + code;
        }
        std::string outcome = Outcome(r);
        if (outcome == "new")
            return "";
        if (outcome != "old")
            return outcome;
        /* Put back, the change left the key files as they were. */
        if (Keys(box.Root()) != Keys(road_))
            return "old but the key files are [" + Keys(box.Root()) + "], not [" + Keys(road_) + "]";
        const std::string logFile = box.Path("/road-again.log");
        int again = RunRoad(r, {"VELM_LOG_FILE=" + logFile});
        if (again != 0)
            return "old, and the road again ended " + std::to_string(again) + ":\n" +
                   Telling(velmtest::ReadHostFile(logFile));
        outcome = Outcome(r);
        return outcome == "new" ? "" : "old, and after the road again: " + outcome;
    }

    void Sweep(const Road &r, size_t sample)
    {
        Prepare(r);
        ASSERT_EQ("old", Outcome(r)) << r.what;
        Restore(road_, bound_);
        size_t steps = 0;
        std::vector<size_t> marked;
        {
            velmtest::PowerCut power = Cuts();
            ASSERT_EQ(0, RunRoad(r, power.Env())) << r.what;
            steps = power.Steps();
            const std::vector<std::string> said = power.StepsSaid();
            for (const std::string &mark : r.marks) {
                size_t n = 0;
                while (n < said.size() && WithoutRoot(said[n]).rfind(mark, 0) != 0)
                    ++n;
                ASSERT_LT(n, said.size()) << r.what << ": no step " << mark;
                marked.push_back(n + 2);
            }
        }
        fs::remove_all(box.Path("/.powercut"));
        ASSERT_EQ("new", Outcome(r)) << r.what;
        std::vector<size_t> all;
        for (size_t n = 1; n <= steps; ++n)
            all.push_back(n);
        /* VELM_CUT_AT=n runs only the cut before step n. */
        const char *at = getenv("VELM_CUT_AT");
        std::vector<size_t> points = at ? std::vector<size_t>{(size_t)atoi(at)} : velmtest::SweepSample(all, sample);
        const char *full = getenv("VELM_CUT_SWEEP");
        if (!at && !(full && std::string(full) == "full"))
            points.insert(points.end(), marked.begin(), marked.end());
        for (bool powerLoss : {false, true}) {
            size_t whole = 0;
            std::string broken;
            for (size_t n : points) {
                std::string said;
                const std::string fault = CutAt(r, n, powerLoss, said);
                if (fault.empty())
                    ++whole;
                else
                    broken += "\n  step " + std::to_string(n) + " (" + said + "): " + fault.substr(0, 1500);
            }
            fprintf(stderr, "%s sweep (%s): %zu of %zu cut points end whole (of %zu in the road)\n",
                    powerLoss ? "power-cut" : "kill", r.what, whole, points.size(), steps);
            EXPECT_EQ(whole, points.size()) << r.what << ", points not whole:" << broken;
        }
    }

    std::string base_, road_;
    bool bound_ = false;
};

class ShareCutRoads : public ShareCutSweep, public ::testing::WithParamInterface<size_t> {};

TEST_P(ShareCutRoads, EveryCutEndsOldOrNewWithItsDataReadable)
{
    /* CI: two points spread over the road, one where the road has the steps of its faults. */
    const Road &r = Roads()[GetParam()];
    Sweep(r, r.marks.empty() ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Roads, ShareCutRoads, ::testing::Range<size_t>(0, Roads().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name = Roads()[info.param].what;
                             for (char &c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

}  // namespace
