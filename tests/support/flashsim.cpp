/*
 * Keeps a simulated flash as plain files: the chip image holds every byte, and each device file
 * shows the window that its offset and size files describe. BuildSimFlash lays all of them out,
 * and SimFlashRestart lays the windows again from the directory on the chip. To judge a run, take
 * SnapshotSimChip before it and hand the result to CheckSimChip after it, which reads partition
 * bytes from the chip and records from the directory's device file.
 */
#include "flashsim.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "sandbox.hpp"

namespace fs = std::filesystem;

namespace velmtest {

namespace {

// Most significant byte first: 0x00028000 is stored as 00 02 80 00. The string must already reach
// at + 4, since nothing here grows it.
void PutBE32(std::string &s, size_t at, uint32_t v)
{
    s[at] = (char)(v >> 24);
    s[at + 1] = (char)(v >> 16);
    s[at + 2] = (char)(v >> 8);
    s[at + 3] = (char)v;
}

uint32_t GetBE32(const std::string &s, size_t at)
{
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into the
    // higher bytes of the word.
    auto b = [&](size_t i) { return (uint32_t)(unsigned char)s[at + i]; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void AppendHost(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE *fp = fopen(path.c_str(), "a");
    if (!fp)
        throw std::runtime_error("cannot append to " + path);
    fputs(text.c_str(), fp);
    fclose(fp);
}

}  // namespace

SimFlashLayout DefaultSimFlashLayout()
{
    SimFlashLayout l;
    l.eraseSize = 0x1000;
    // Each part starts where the one before ends, and the last ends at flashSize (0x4B000 + 0x1000
    // = 0x4C000). Resizing one means moving those after it. The directory's index, 5, is also the
    // default device number in the header.
    l.parts = {
        {"RedBoot", 0x00000, 0x08000, 0x06000},
        {"zImage", 0x08000, 0x20000, 0x18000},
        {"rd.gz", 0x28000, 0x20000, 0x10000},
        {"vendor", 0x48000, 0x02000, 0x00100},
        {"RedBoot Config", 0x4A000, 0x01000, 0x01000},
        {"FIS Directory", 0x4B000, 0x01000, 0x01000},
    };
    l.flashSize = 0x4C000;
    return l;
}

std::string SimFlashPattern(const std::string &seed, size_t length)
{
    // An FNV-1a hash of the seed starts a 32-bit xorshift generator, so a seed gives the same
    // bytes on every run, and a shorter pattern is the beginning of a longer one.
    uint32_t x = 2166136261u;
    for (char c : seed)
        x = (x ^ (unsigned char)c) * 16777619u;
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (char)(x >> 11);
    }
    return out;
}

std::string EncodeFisRecord(const SimFisRecord &rec)
{
    std::string raw(256, '\0');
    // Names are cut to 15 characters so that the last byte of the 16-byte field stays zero and
    // ends the name. Both lengths agree, which keeps the record at 256 bytes.
    raw.replace(0, std::min<size_t>(rec.name.size(), 15), rec.name.substr(0, 15));
    PutBE32(raw, 16, rec.flashBase);
    PutBE32(raw, 24, rec.size);
    PutBE32(raw, 32, rec.dataLength);
    return raw;
}

void BuildSimFlash(const std::string &root, const SimFlashLayout &layout)
{
    // Records follow the order of the parts, so record N describes /dev/mtdN; SimFlashRestart
    // relies on this numbering.
    std::string fis;
    for (const auto &p : layout.parts)
        fis += EncodeFisRecord({p.name, p.offset, p.size, p.datalen});
    fs::create_directories(root + "/dev");
    fs::create_directories(root + "/simflash");
    fs::create_directories(root + "/simkernel");
    // A flash built again in the same root keeps no window of the one before.
    for (const auto &e : fs::directory_iterator(root + "/simflash")) {
        std::string name = e.path().filename();
        // Other files, such as faults, stay as they are.
        if (name.rfind("mtd", 0) == 0 || name == "chip")
            fs::remove(e.path());
    }
    std::string chip(layout.flashSize, '\xFF');
    for (size_t i = 0; i < layout.parts.size(); ++i) {
        const SimFlashPart &p = layout.parts[i];
        // The directory's content is its encoded records, whatever its datalen says: six records
        // take 1536 of its 4096 bytes in the default layout.
        std::string bytes = p.name == "FIS Directory" ? fis : SimFlashPattern(p.name, p.datalen);
        if (bytes.size() > p.size)
            throw std::runtime_error("partition too small: " + p.name);
        // The sum is made in 64 bits, so an offset near 4 GiB cannot wrap round and pass.
        if ((uint64_t)p.offset + p.size > chip.size())
            throw std::runtime_error("partition beyond the flash: " + p.name);
        // 0xFF stands for erased flash. In the directory this filling also ends the list, because
        // readers stop at a record whose first byte is 0xFF.
        bytes.resize(p.size, '\xFF');
        chip.replace(p.offset, p.size, bytes);
        std::string n = std::to_string(i);
        WriteHostFile(root + "/dev/mtd" + n, bytes);
        WriteHostFile(root + "/simflash/mtd" + n + ".offset", std::to_string(p.offset) + "\n");
        WriteHostFile(root + "/simflash/mtd" + n + ".size", std::to_string(p.size) + "\n");
    }
    WriteHostFile(root + "/simflash/chip", chip);
    WriteHostFile(root + "/simflash/erasesize", std::to_string(layout.eraseSize) + "\n");
    WriteHostFile(root + "/simflash/flashsize", std::to_string(layout.flashSize) + "\n");
    WriteHostFile(root + "/simflash/journal", "");
}

void SimFlashRestart(const std::string &root, int fisDevice)
{
    std::string chip = ReadSimChip(root);
    std::string fisAt = std::to_string(fisDevice);
    long long offset = SimDeviceOffset(root, fisDevice);
    long long size = strtoll(ReadHostFile(root + "/simflash/mtd" + fisAt + ".size").c_str(), nullptr, 0);
    if (offset < 0 || size <= 0 || (size_t)(offset + size) > chip.size())
        throw std::runtime_error("no FIS directory on the chip");
    // This copy is taken before the loop rewrites offsets and device files, the directory's own
    // among them, so the walk is not disturbed.
    std::string raw = chip.substr((size_t)offset, (size_t)size);
    for (size_t i = 0; (i + 1) * 256 <= raw.size() && (unsigned char)raw[i * 256] != 0xFF; ++i) {
        std::string n = std::to_string(i);
        // Only windows that already exist are laid again; a record beyond them creates no device.
        if (!fs::exists(root + "/simflash/mtd" + n + ".offset"))
            continue;
        uint32_t base = GetBE32(raw, i * 256 + 16), bytes = GetBE32(raw, i * 256 + 24);
        if ((uint64_t)base + bytes > chip.size())
            throw std::runtime_error("a FIS record beyond the flash");
        fs::remove(root + "/simflash/mtd" + n + ".locked");
        WriteHostFile(root + "/simflash/mtd" + n + ".offset", std::to_string(base) + "\n");
        WriteHostFile(root + "/simflash/mtd" + n + ".size", std::to_string(bytes) + "\n");
        WriteHostFile(root + "/dev/mtd" + n, chip.substr(base, bytes));
    }
}

std::vector<SimFisRecord> ReadSimFis(const std::string &root, int device)
{
    std::string raw = ReadSimDevice(root, device);
    std::vector<SimFisRecord> recs;
    for (size_t at = 0; at + 256 <= raw.size() && (unsigned char)raw[at] != 0xFF; at += 256) {
        std::string name = raw.substr(at, 16);
        // A name that fills all 16 bytes has no NUL and is taken whole.
        name.resize(name.find('\0') == std::string::npos ? 16 : name.find('\0'));
        recs.push_back({name, GetBE32(raw, at + 16), GetBE32(raw, at + 24), GetBE32(raw, at + 32)});
    }
    return recs;
}

std::string ReadSimDevice(const std::string &root, int device)
{
    return ReadHostFile(root + "/dev/mtd" + std::to_string(device));
}

long long SimDeviceOffset(const std::string &root, int device)
{
    std::string text = ReadHostFile(root + "/simflash/mtd" + std::to_string(device) + ".offset");
    // Zero is a real flash address (the first partition's), so a missing offset needs a negative
    // answer.
    if (text.empty())
        return -1;
    return strtoll(text.c_str(), nullptr, 0);
}

std::string ReadSimChip(const std::string &root)
{
    return ReadHostFile(root + "/simflash/chip");
}

SimChipState SnapshotSimChip(const std::string &root, int fisDevice)
{
    return {ReadSimChip(root), ReadSimFis(root, fisDevice)};
}

namespace {

const SimFisRecord *FindRecord(const std::vector<SimFisRecord> &recs, const std::string &name)
{
    for (const SimFisRecord &r : recs) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

bool Erased(const std::string &bytes)
{
    // An empty string counts as erased, which lets a partition filled to its last byte pass.
    return bytes.find_first_not_of('\xFF') == std::string::npos;
}

std::string Where(const SimFisRecord &r)
{
    char buf[96];
    snprintf(buf, sizeof(buf), "[%s] at 0x%x+0x%x (data 0x%x)", r.name.c_str(), r.flashBase,
             r.size, r.dataLength);
    return buf;
}

// The partition's bytes are its old ones or its new image.
bool HoldsOldOrNew(const std::string &now, const SimFisRecord &rec, const SimFisRecord &old,
                   const std::string &oldBytes, const std::string *image)
{
    // The record must state exactly the data's length. A "vendor" partition of 0x2000 bytes with
    // 0x100 of data needs those bytes first and 0x1F00 bytes of 0xFF after them. The size test
    // comes before substr, which throws when it starts past the end.
    auto dataThenErased = [&](const std::string &data) {
        return rec.dataLength == data.size() && data.size() <= now.size() &&
               now.compare(0, data.size(), data) == 0 && Erased(now.substr(data.size()));
    };
    bool sameRecord = rec.flashBase == old.flashBase && rec.size == old.size &&
                      rec.dataLength == old.dataLength;
    // An untouched partition may hold anything after its data, so it is compared whole; the tests
    // below would refuse a tail that is not erased.
    if (sameRecord && now == oldBytes)
        return true;
    // This accepts a partition that was moved or resized, as long as its old data came along.
    if (old.dataLength <= oldBytes.size() && dataThenErased(oldBytes.substr(0, old.dataLength)))
        return true;
    return image && dataThenErased(*image);
}

}  // namespace

std::string CheckSimChip(const std::string &root, const SimChipState &before,
                         const std::map<std::string, std::string> &images, int fisDevice)
{
    std::string chip = ReadSimChip(root);
    std::vector<SimFisRecord> fis = ReadSimFis(root, fisDevice);
    if (chip.size() != before.chip.size())
        return "the chip changed its size";
    for (size_t i = 0; i < fis.size(); ++i) {
        // Reported here, because the substr further down would throw or return too few bytes for
        // such a record.
        if ((uint64_t)fis[i].flashBase + fis[i].size > chip.size())
            return Where(fis[i]) + " leaves the flash";
        for (size_t j = i + 1; j < fis.size(); ++j) {
            // Ranges exclude their end, so 0x8000+0x20000 and a record at 0x28000 are neighbours,
            // not an overlap. Empty records overlap nothing.
            if (fis[i].size && fis[j].size && fis[i].flashBase < fis[j].flashBase + fis[j].size &&
                fis[j].flashBase < fis[i].flashBase + fis[i].size)
                return Where(fis[i]) + " overlaps " + Where(fis[j]);
        }
    }
    // The search starts from the old records, so a record with a new name is held only to the
    // range checks above.
    for (const SimFisRecord &old : before.fis) {
        const SimFisRecord *rec = FindRecord(fis, old.name);
        if (!rec)
            return "[" + old.name + "] is gone from the directory";
        // Its bytes rightly change whenever another partition's record does.
        if (old.name == "FIS Directory")
            continue;
        std::string now = chip.substr(rec->flashBase, rec->size);
        std::string oldBytes = before.chip.substr(old.flashBase, old.size);
        auto image = images.find(old.name);
        if (!HoldsOldOrNew(now, *rec, old, oldBytes, image == images.end() ? nullptr : &image->second))
            return Where(*rec) + " holds neither its old bytes" +
                   (image == images.end() ? std::string() : " nor its new image");
    }
    return "";
}

std::vector<std::string> SimFlashJournal(const std::string &root)
{
    std::string text = ReadHostFile(root + "/simflash/journal");
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline is still returned, and pos then passes the end and stops
        // the loop.
        if (eol == std::string::npos)
            eol = text.size();
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return lines;
}

void SimFlashClearJournal(const std::string &root)
{
    WriteHostFile(root + "/simflash/journal", "");
}

void SimFlashAddFault(const std::string &root, const std::string &line)
{
    // Lines add up over calls; earlier faults stay in the file.
    AppendHost(root + "/simflash/faults", line + "\n");
}

void SimKernelAnswer405(const std::string &root, int arg, int err)
{
    AppendHost(root + "/simkernel/405", std::to_string(arg) + " " + std::to_string(err) + "\n");
}

}  // namespace velmtest
