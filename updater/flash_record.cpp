// What outlives a run to undo its flash write: the manifest that marks a backup complete
// (the digest of every copy), and the record on the system partition that a write is under
// way and where its backup is. Both are written durably, file then folder.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/mtd.h"
#include "updt/analysis.h"
#include "updt/main.h"
#include "updt/version.h"
#include "vlib/root.h"

namespace updtflash {

namespace {

// Both readers compare the first line with its head exactly, so a text whose head differs in any
// character, the number included, is refused whole.
constexpr const char *kManifestHead = "velm flash backup 1\n";
constexpr const char *kRecordHead = "velm flash write 1\n";
constexpr const char *kRecordDir = "/.velm";
constexpr const char *kRecordName = "flash_update";

// Upper-case digits are refused too, since digests are compared as plain strings.
bool IsHexDigest(std::string_view s)
{
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The folder of the record: on the system partition, which in a network installation is not
// the running root (a ramdisk the power takes away) but the partition mounted on /tmpRoot.
std::string RecordDir()
{
    return vlib::rooted(gfNetInstall ? std::string(UPDT_TMP_ROOT) + kRecordDir : kRecordDir);
}

std::string VersionText(int major, int minor, int phase, int build)
{
    char text[64];
    snprintf(text, sizeof(text), "%d.%d.%d.%d", major, minor, phase, build);
    return text;
}

// "start size datalen digest name" of an image line.
bool ParseImage(std::string_view l, PlannedImage &img)
{
    char digest[65] = "";
    unsigned long start = 0, size = 0, datalen = 0;
    // Stays 0 unless sscanf gets as far as %n, which does not count towards its result of 4. The
    // blank before %n skips to the name, so used is where the name starts: for "0 4096 100 ", then
    // 64 digits, a blank and "zImage", it is 76. The name is the rest of the line and may itself
    // hold blanks; a line without one is refused.
    int used = 0;
    std::string line(l);
    if (sscanf(line.c_str(), "%lu %lu %lu %64s %n", &start, &size, &datalen, digest, &used) != 4 ||
        used <= 0 || (size_t)used >= line.size() || start > UINT32_MAX || size > UINT32_MAX ||
        datalen > UINT32_MAX || !IsHexDigest(digest))
        return false;
    img = {line.substr((size_t)used), (uint32_t)start, (uint32_t)size, (uint32_t)datalen, digest};
    return true;
}

// Reads a small regular file whole (a file of the system's, or one already checked and
// named as /proc/<pid>/fd/N); false when it is not one.
bool ReadSmallFile(const std::string &path, std::string &text, size_t limit)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= limit;
    text.clear();
    char buf[4096];
    for (ssize_t n; ok && (n = read(fd, buf, sizeof(buf))) != 0;) {
        // The limit is checked again on what was really read, since the file can grow after fstat
        // or report a size of 0, as files under /proc do.
        if (n < 0 || text.size() + (size_t)n > limit)
            ok = false;
        else
            text.append(buf, (size_t)n);
    }
    if (fd >= 0)
        close(fd);
    return ok;
}


// Splits text into lines (without their line feeds); false when the last one lacks its own.
bool Lines(std::string_view text, std::vector<std::string_view> &out)
{
    // The lines are views into the caller's text, which must stay alive and unchanged while they
    // are used. Empty text gives true with no lines, so callers check the count themselves.
    out.clear();
    while (!text.empty()) {
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            return false;
        out.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    return true;
}

}  // namespace

bool SyncFd(int fd)
{
    return fd >= 0 && fsync(fd) == 0;
}

// Serves folders as well as files: a read-only open takes both, and fsync on a folder makes the
// names in it durable.
bool SyncPath(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool ok = SyncFd(fd);
    if (fd >= 0)
        close(fd);
    return ok;
}

bool SyncParent(const std::string &path)
{
    // "/.velm/flash_update" gives "/.velm", "/name" gives "/", and a bare name gives the current
    // folder.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return SyncPath(".");
    return SyncPath(slash == 0 ? "/" : path.substr(0, slash));
}

// A reader finds the old text or the whole new one, never a part. The contents are synced before
// the rename, or a power cut could leave the name on unwritten data; the folder is synced after
// it, or the rename itself could be lost. False can also mean that the new text is in place but
// its folder could not be synced.
bool WriteDurable(int dirFd, const std::string &name, std::string_view text)
{
    std::string tmp = name + ".tmp";
    // A temporary file left by a run cut off would make the O_EXCL open fail.
    unlinkat(dirFd, tmp.c_str(), 0);
    int fd = openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is closed after a failed write
    // too.
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) == 0 && SyncFd(dirFd);
    if (!ok)
        unlinkat(dirFd, tmp.c_str(), 0);
    return ok;
}

std::string ManifestText(const std::vector<KeptCopy> &copies)
{
    std::string text = kManifestHead;
    for (const KeptCopy &c : copies)
        text += c.digest + " " + std::to_string(c.size) + " " + c.name + "\n";
    return text;
}

// The inverse of ManifestText. The copies are added as their lines pass, so after false the vector
// may hold those before the bad line. A manifest with a head but no copies is refused.
bool ParseManifest(std::string_view text, std::vector<KeptCopy> &copies)
{
    copies.clear();
    std::vector<std::string_view> lines;
    if (!Lines(text, lines) || lines.empty() || std::string(lines[0]) + "\n" != kManifestHead)
        return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        // Only the first two blanks divide the line, so a name may contain blanks.
        size_t sp1 = l.find(' '), sp2 = sp1 == l.npos ? l.npos : l.find(' ', sp1 + 1);
        if (sp2 == l.npos || !IsHexDigest(l.substr(0, sp1)) || sp2 + 1 >= l.size())
            return false;
        std::string size(l.substr(sp1 + 1, sp2 - sp1 - 1));
        char *end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success.
        errno = 0;
        unsigned long long n = strtoull(size.c_str(), &end, 10);
        // strtoull accepts a minus sign and wraps the value round, so the sign is refused by
        // itself. A size such as "12x" leaves end on the x and is refused as well.
        if (size.empty() || *end || errno || n > UINT32_MAX || size[0] == '-')
            return false;
        copies.push_back({std::string(l.substr(sp2 + 1)), (uint32_t)n, std::string(l.substr(0, sp1))});
    }
    return !copies.empty();
}

// The pointer points into the caller's vector and is good only until that vector changes.
const KeptCopy *FindCopy(const std::vector<KeptCopy> &copies, const std::string &name)
{
    for (const KeptCopy &c : copies) {
        if (strcasecmp(c.name.c_str(), name.c_str()) == 0)
            return &c;
    }
    return nullptr;
}

bool ReadManifest(std::vector<KeptCopy> &copies, std::string *pDigest)
{
    std::string text, path = BackupCopy(kBackupMarker, false);
    if (path.empty() || !ReadSmallFile(path, text, 64 * 1024) || !ParseManifest(text, copies)) {
        FLASH_LOG("the backup in %s is not marked complete", BackupDir().c_str());
        return false;
    }
    // The digest covers the text exactly as read, not the parsed copies; it is set only on
    // success.
    if (pDigest)
        *pDigest = Sha256Hex(text);
    return true;
}

bool CopyIntact(const KeptCopy &copy, const char *szFunc)
{
    std::string path = BackupCopy("mtd_" + copy.name, false);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // A wrong size skips the reading; a change that keeps the size is caught by the digest below.
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && st.st_size == (off_t)copy.size;
    Sha256 sha;
    std::vector<char> buf(256 * 1024);
    for (ssize_t n; ok && (n = read(fd, buf.data(), buf.size())) != 0;) {
        if (n < 0)
            ok = false;
        else
            sha.Update(buf.data(), (size_t)n);
    }
    if (fd >= 0)
        close(fd);
    if (!ok || sha.Hex() != copy.digest) {
        VLIBCLog(LOG_ERR, "%s: the kept copy of [%s] is not the copy that was taken",
                 szFunc, copy.name.c_str());
        return false;
    }
    return true;
}

std::string FlashRecordPath()
{
    return RecordDir() + "/" + kRecordName;
}

// Returns an empty string when the version cannot be read.
std::string InstalledVersion()
{
    SYSVERSIONINFO sys;
    int code = 0;
    memset(&sys, 0, sizeof(sys));
    if (UPDTReadSystemVersion(gfNetInstall ? UPDT_TMP_ROOT : "/", &sys, &code) != 0)
        return "";
    return VersionText(sys.majorversion, sys.minorversion, sys.buildphase, sys.buildnumber);
}

std::string PatchVersion()
{
    PATCHVERSIONINFO patch;
    int code = 0;
    memset(&patch, 0, sizeof(patch));
    // An empty gszPatchDir means the current folder.
    if (UPDTReadPatchVersion(gszPatchDir[0] ? gszPatchDir : ".", &patch, &code) != 0)
        return "";
    return VersionText(patch.majorversion, patch.minorversion, patch.buildphase,
                       patch.buildnumber);
}

// Returns 1 for a usable record, 0 for none and -1 for one that is there but cannot be used. Only
// ENOENT counts as none, and rec is then left untouched; after -1 it may be partly filled.
int ReadFlashRecord(FlashRecord &rec)
{
    std::string path = FlashRecordPath(), text;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return 0;
    rec = FlashRecord();
    std::vector<std::string_view> lines;
    if (!ReadSmallFile(path, text, 64 * 1024) || !Lines(text, lines) || lines.size() < 3 ||
        std::string(lines[0]) + "\n" != kRecordHead)
        return -1;
    PlannedImage img;
    // The keys may come in any order. A repeated part, image or moved line adds an entry, while
    // for the single values the last line wins. An unknown key or a malformed image makes the
    // whole record unusable.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (l.rfind("backup=", 0) == 0)
            rec.backupDir = l.substr(7);
        else if (l.rfind("manifest=", 0) == 0)
            rec.manifestDigest = l.substr(9);
        else if (l.rfind("part=", 0) == 0)
            rec.parts.emplace_back(l.substr(5));
        else if (l.rfind("volume=", 0) == 0)
            rec.placedVolume = l.substr(7);
        else if (l.rfind("stage=", 0) == 0)
            rec.stage = l.substr(6);
        else if (l.rfind("installed=", 0) == 0)
            rec.installed = l.substr(10);
        else if (l.rfind("target=", 0) == 0)
            rec.target = l.substr(7);
        else if (l == "migration=1")
            rec.migration = true;
        else if (l.rfind("image=", 0) == 0 && ParseImage(l.substr(6), img))
            rec.images.push_back(img);
        else if (l.rfind("moved=", 0) == 0 && ParseImage(l.substr(6), img))
            rec.moved.push_back(img);
        else
            return -1;
    }
    return rec.backupDir.empty() || !IsHexDigest(rec.manifestDigest) ? -1 : 1;
}

bool WriteFlashRecord(const FlashRecord &rec)
{
    std::string text = kRecordHead;
    text += "backup=" + rec.backupDir + "\nmanifest=" + rec.manifestDigest + "\n";
    for (const std::string &p : rec.parts)
        text += "part=" + p + "\n";
    auto image = [&](const char *key, const PlannedImage &i) {
        text += std::string(key) + "=" + std::to_string(i.start) + " " + std::to_string(i.size) +
                " " + std::to_string(i.datalen) + " " + i.digest + " " + i.name + "\n";
    };
    for (const PlannedImage &i : rec.images)
        image("image", i);
    for (const PlannedImage &i : rec.moved)
        image("moved", i);
    // An empty value gets no line, and ReadFlashRecord gives it back as empty.
    auto add = [&](const char *key, const std::string &value) {
        if (!value.empty())
            text += std::string(key) + "=" + value + "\n";
    };
    add("installed", rec.installed);
    add("target", rec.target);
    add("volume", rec.placedVolume);
    add("stage", rec.stage);
    if (rec.migration)
        text += "migration=1\n";
    // A line feed would end the value early and let its rest be read as another key: a stage of
    // "a\nmigration=1" would come back as "a" with migration set. The check comes before anything
    // on the disk is touched.
    for (const std::string *v : {&rec.backupDir, &rec.installed, &rec.target, &rec.placedVolume,
                                 &rec.stage}) {
        if (v->find('\n') != std::string::npos)
            return false;
    }
    std::string dir = RecordDir();
    // A folder made just now needs its own name synced in its parent, or a power cut could lose it
    // together with the record inside.
    bool made = mkdir(dir.c_str(), 0755) == 0;
    if (!made && errno != EEXIST)
        return false;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && (!made || SyncParent(dir)) && WriteDurable(fd, kRecordName, text);
    if (fd >= 0)
        close(fd);
    if (!ok)
        FLASH_LOG("fail to write %s: %s", FlashRecordPath().c_str(), strerror(errno));
    return ok;
}

}  // namespace updtflash

int UPDTRecordPlacement(const char *szVolume)
{
    // An empty volume is refused, as WriteFlashRecord would leave it out of the record.
    if (!szVolume || !*szVolume)
        return -1;
    return updtflash::NoteInRecord([&](updtflash::FlashRecord &rec) {
        rec.placedVolume = szVolume;
    }) ? 0 : -1;
}

// A record that is already gone counts as cleared, so the call can be repeated. The folder is
// synced after the removal, or a power cut could bring the record back and a finished write would
// look under way.
int UPDTClearFlashRecord(void)
{
    std::string path = updtflash::FlashRecordPath();
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        VLIBCLog(LOG_ERR, "%s: fail to remove %s: %s", __func__, path.c_str(), strerror(errno));
        return -1;
    }
    // ENOENT here means that the folder itself does not exist, so there is no removal to make
    // durable.
    if (!updtflash::SyncParent(path) && errno != ENOENT) {
        VLIBCLog(LOG_ERR, "%s: fail to sync the folder of %s", __func__, path.c_str());
        return -1;
    }
    return 0;
}
