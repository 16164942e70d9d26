// A sandbox appliance run through the whole update (flash, relocation, migration copy,
// conversion) from 4.0.1.3700 to a patch of 4.1.2.3810 and then to one of 4.1.2.3900, with the
// smallest model of the system's next start: a system archive placed on the volume is
// installed (its "etc.defaults/VERSION" becomes the installed system's, the packages and the
// index archive beside it are taken) and removed. Each version has its own images, system
// archive, packages and updater, so that the flash, the installed system and the migration
// copy each tell which version they are of.
#ifndef VELM_TEST_WHOLE_RUN_FIXTURE_HPP
#define VELM_TEST_WHOLE_RUN_FIXTURE_HPP

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "flashsim.hpp"
#include "main_e2e_run.hpp"
#include "resize_fixture.hpp"

namespace velmtest {

inline constexpr int kOldBuild = 3700, kPatchBuild = 3810, kNewerBuild = 3900;

// One version's patch: its files as the patch folder holds them (names relative to it).
struct VersionPatch {
    int build;
    std::map<std::string, std::string> files;
    std::string zImage, rd, updater;
    std::vector<SimFisRecord> fis;  // the FIS records of the kernel and the ramdisk once written
};

class WholeRunFixture : public ::testing::Test {
protected:
    // moved: the volume lacks room for the extracted archive, so it is moved, not decompressed.
    void Build(bool moved)
    {
        moved_ = moved;
        ApplianceSetup setup;
        setup.flashLayout = ResizingLayout();
        setup.patch.images = false;
        setup.patch.archives = false;
        app = std::make_unique<Appliance>(setup);
        for (int i = 0; i < kResizeDevices; ++i)
            oldFlash.push_back(ReadSimDevice(Root(), i));
        oldFis = ReadSimFis(Root());
        // The migration copy an earlier update of 3700 left: its images are the flash's.
        std::string kept = app->DiskFolder() + "/.velm/patch/";
        app->Box().Write(kept + "zImage", oldFlash[1].substr(0, 0x1800));
        app->Box().Write(kept + "rd.bin", oldFlash[2].substr(0, 0x2000));
        app->Box().Write(kept + "updater", UpdaterText(kOldBuild), 0755);
        app->Box().Write(kept + "VERSION", VersionText(kOldBuild));
        Upload(Patch(kPatchBuild));
    }

    // The patch folder as a user uploads it: emptied, then the version's files.
    void Upload(const VersionPatch &p)
    {
        std::error_code ec;
        std::filesystem::remove_all(app->PatchDir(), ec);
        for (const auto &[name, bytes] : p.files)
            app->Box().Write(app->PatchDirAbs() + "/" + name, bytes, name == "updater" ? 0755 : 0644);
    }

    UpdaterRun Run(const std::vector<std::string> &env = {})
    {
        return RunUpdaterAs(Root(), UpdaterBinary(), app->PatchDir() + "/updater",
                            moved_ ? std::vector<std::string>{} : std::vector<std::string>{"-x"},
                            false, env);
    }

    // The next start of the system: "" when it found what an update placed whole (or nothing),
    // else what was wrong.
    std::string NextStart()
    {
        ForgetMounts();
        std::string vol = app->Setup().volume;
        bool tar = Has(vol + "/VelmUpgrade.tar"), tgz = Has(vol + "/VelmUpgrade.tar.gz");
        if (tar && tgz)
            return "two system archives on the volume";
        if (!tar && !tgz)
            return "";
        std::string version = PlacedVersion();
        int build = BuildOf(version);
        if (build != kPatchBuild && build != kNewerBuild)
            return "a system archive without a version";
        const VersionPatch &p = Patch(build);
        std::vector<std::string> expected = {"base.pkg", "media.pkg"};
        if (app->Box().List(vol + "/VelmUpgradePackages") != expected ||
            app->Box().Read(vol + "/VelmUpgradePackages/base.pkg") != p.files.at("packages/base.pkg"))
            return "the packages of " + std::to_string(build) + " are not beside its archive";
        if (app->Box().Read(vol + "/VelmUpgradeIndexdb.tgz") != p.files.at("indexdb.tgz"))
            return "the index archive of " + std::to_string(build) + " is not beside its archive";
        app->Box().Write("/etc.defaults/VERSION", version);
        app->Box().Write(app->DiskFolder() + "/etc.defaults/VERSION", version);
        std::error_code ec;
        for (const char *name : {"/VelmUpgrade.tar", "/VelmUpgrade.tar.gz", "/VelmUpgradePackages",
                                 "/VelmUpgradeIndexdb.tgz"})
            std::filesystem::remove_all(app->Path(vol + name), ec);
        return "";
    }

    // The VERSION of the system archive an update placed on the volume ("" when none).
    std::string PlacedVersion()
    {
        std::string vol = app->Setup().volume;
        bool tar = Has(vol + "/VelmUpgrade.tar");
        if (!tar && !Has(vol + "/VelmUpgrade.tar.gz"))
            return "";
        std::string archive = app->Path(vol + (tar ? "/VelmUpgrade.tar" : "/VelmUpgrade.tar.gz"));
        return Capture((tar ? "tar -xOf '" + archive + "'"
                            : "xz -dc '" + archive + "' | tar -xOf -") +
                       " ./etc.defaults/VERSION");
    }

    // Which version each part is of (0: of none).
    int FlashBuild()
    {
        bool old = true;
        for (int i = 0; i < kResizeDevices; ++i)
            old = old && ReadSimDevice(Root(), i) == oldFlash[(size_t)i];
        if (old && SameFisRecords(ReadSimFis(Root()), oldFis))
            return kOldBuild;
        for (int build : {kPatchBuild, kNewerBuild}) {
            const VersionPatch &p = Patch(build);
            std::vector<SimFisRecord> fis = oldFis;
            fis[1] = p.fis[0];
            fis[2] = p.fis[1];
            bool rest = true;
            for (int i : {0, 3, 4})
                rest = rest && ReadSimDevice(Root(), i) == oldFlash[(size_t)i];
            if (rest && ReadSimDevice(Root(), 1) == Padded(p.zImage, p.fis[0].size) &&
                ReadSimDevice(Root(), 2) == Padded(p.rd, p.fis[1].size) &&
                SameFisRecords(ReadSimFis(Root()), fis))
                return build;
        }
        return 0;
    }
    int InstalledBuild() { return BuildOf(app->Box().Read("/etc.defaults/VERSION")); }
    int MigrationBuild()
    {
        std::string kept = app->DiskFolder() + "/.velm/patch/";
        std::vector<std::string> names = {"VERSION", "rd.bin", "updater", "zImage"};
        if (app->Box().List(app->DiskFolder() + "/.velm/patch") != names)
            return 0;
        int build = BuildOf(app->Box().Read(kept + "VERSION"));
        if (build == kOldBuild)
            return app->Box().Read(kept + "zImage") == oldFlash[1].substr(0, 0x1800) ? build : 0;
        if (build != kPatchBuild && build != kNewerBuild)
            return 0;
        const VersionPatch &p = Patch(build);
        return app->Box().Read(kept + "zImage") == p.zImage && app->Box().Read(kept + "rd.bin") == p.rd &&
                       app->Box().Read(kept + "updater") == p.updater
                   ? build
                   : 0;
    }

    // "" when the flash, the installed system and the migration copy are all of build, else
    // which part is of which.
    std::string OneVersion(int build)
    {
        int flash = FlashBuild(), installed = InstalledBuild(), kept = MigrationBuild();
        if (flash == build && installed == build && kept == build)
            return "";
        return "flash " + std::to_string(flash) + ", installed " + std::to_string(installed) +
               ", migration copy " + std::to_string(kept);
    }

    // What an update leaves once it is done or settled: no record, no backup, nothing of its
    // own beside the migration copy or on the volume.
    std::string Leftovers()
    {
        std::string found;
        if (Has("/.velm/flash_update"))
            found += " record";
        if (Has(app->PatchDirAbs() + "/v@sgoi"))
            found += " v@sgoi";
        // The list of what the last update placed stays, as the system's own.
        for (const std::string &name : app->Box().List(app->Setup().volume)) {
            if (name != "upd@te" && name != ".VelmUpgradePlaced")
                found += " " + name;
        }
        for (const std::string &name : app->Box().List(app->DiskFolder() + "/.velm")) {
            if (name != "patch")
                found += " .velm/" + name;
        }
        return found;
    }

    // The patch folder holds every file of the version as uploaded (beside what runs leave).
    bool PatchWhole(int build)
    {
        for (const auto &[name, bytes] : Patch(build).files) {
            if (app->Box().Read(app->PatchDirAbs() + "/" + name) != bytes)
                return false;
        }
        return true;
    }

    const VersionPatch &Patch(int build) const
    {
        static std::map<int, VersionPatch> made;
        int key = build * 2 + (moved_ ? 1 : 0);
        auto found = made.find(key);
        if (found == made.end())
            found = made.emplace(key, MakePatch(build, moved_)).first;
        return found->second;
    }

    static std::string VersionText(int build)
    {
        return KeyValueText({{"majorversion", "4"},
                             {"minorversion", build == kOldBuild ? "0" : "1"},
                             {"buildphase", build == kOldBuild ? "1" : "2"},
                             {"buildnumber", std::to_string(build)}});
    }
    static std::string UpdaterText(int build)
    {
        return "#!/bin/sh\n# the updater of build " + std::to_string(build) + "\nexit 0\n";
    }
    static int BuildOf(const std::string &versionText)
    {
        size_t at = versionText.find("buildnumber=\"");
        return at == std::string::npos ? 0 : atoi(versionText.c_str() + at + 13);
    }

    const std::string &Root() { return app->Box().Root(); }
    bool Has(const std::string &abs) { return app->Box().Exists(abs); }
    std::string Vol(const std::string &name) { return app->Setup().volume + "/" + name; }
    std::string Message() { return app->Box().Read("/tmp/update.message"); }
    std::string LastProgress()
    {
        std::string p = app->Box().Read("/tmp/update.progress");
        while (!p.empty() && (p.back() == ' ' || p.back() == ':'))
            p.pop_back();
        return p;
    }

    // Puts a script at a linked tool of the appliance that runs before first, then the real
    // tool (linked beside the fakes); Unfake puts the tool back.
    void FakeBefore(const std::string &abs, const std::string &before)
    {
        std::string real = RealTool(abs);
        if (!std::filesystem::is_symlink(app->Path(real)))
            std::filesystem::create_symlink(std::filesystem::read_symlink(app->Path(abs)),
                                            app->Path(real));
        unlink(app->Path(abs).c_str());
        app->Box().Script(abs, "R='" + Root() + "'\n" + before + "\nexec \"$R" + real +
                                   "\" \"$@\"\n");
    }
    void Unfake(const std::string &abs)
    {
        unlink(app->Path(abs).c_str());
        std::filesystem::copy_symlink(app->Path(RealTool(abs)), app->Path(abs));
    }
    // Shell lines that set $u to the updater's own process (above the programs it runs and
    // above its decompressing child).
    static std::string FindUpdater()
    {
        return "u=$PPID\n"
               "while [ \"$(cat /proc/$u/comm)\" != updater ]; do u=$(cut -d' ' -f4 /proc/$u/stat); done\n"
               "v=$(cut -d' ' -f4 /proc/$u/stat)\n"
               "[ \"$(cat /proc/$v/comm)\" = updater ] && u=$v\n";
    }

    std::unique_ptr<Appliance> app;
    std::vector<std::string> oldFlash;
    std::vector<SimFisRecord> oldFis;
    bool moved_ = false;

private:
    static std::string RealTool(const std::string &abs)
    {
        return "/.fake/real" + abs.substr(abs.rfind('/') + 1);
    }

    static std::string Capture(const std::string &cmd)
    {
        std::string out;
        FILE *fp = popen(cmd.c_str(), "r");
        if (!fp)
            return out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), fp)) > 0;)
            out.append(buf, n);
        pclose(fp);
        return out;
    }

    void ForgetMounts() { ForgetTmpRootMount(*app); }

    // moved: the index archive said to be so large that no volume has room to decompress.
    static VersionPatch MakePatch(int build, bool moved)
    {
        VersionPatch p;
        p.build = build;
        std::string b = std::to_string(build);
        p.zImage = SimFlashPattern("zImage of " + b, 0x3000);
        p.rd = SimFlashPattern("rd.bin of " + b, build == kPatchBuild ? 0x1000 : 0x1800);
        p.updater = UpdaterText(build);
        // 3810 grows the kernel by a block that the ramdisk gives; 3900 fits that layout.
        p.fis = {{"zImage", 0x2000, 0x3000, 0x3000},
                 {"rd.gz", 0x5000, 0x2000, (uint32_t)p.rd.size()}};
        Sandbox work;
        work.Write("/system/etc.defaults/VERSION", VersionText(build));
        work.Write("/system/etc/rc", "#!/bin/sh\n# rc of " + b + "\n", 0755);
        std::string tar = work.Path("/hda1.tar"), tgz = work.Path("/hda1.tgz");
        std::string cmd = "tar -cf '" + tar + "' -C '" + work.Path("/system") + "' . && xz -0 -c '" +
                          tar + "' > '" + tgz + "'";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        std::string tarBytes = ReadHostFile(tar);
        p.files = {
            {"zImage", p.zImage},
            {"rd.bin", p.rd},
            {"updater", p.updater},
            {"hda1.tgz", ReadHostFile(tgz)},
            {"packages/base.pkg", "base package of " + b},
            {"packages/media.pkg", "media package of " + b},
            {"indexdb.tgz", "index of " + b},
        };
        PatchDesc desc;
        desc.buildnumber = build;
        desc.extractsize = (long long)(tarBytes.size() + 1023) / 1024;
        desc.packageextractsize = 1;
        desc.indexdbextractsize = moved ? 1LL << 38 : 1;
        p.files["VERSION"] = KeyValueText(PatchVersionKeys(desc));
        return p;
    }
};

}  // namespace velmtest

#endif
