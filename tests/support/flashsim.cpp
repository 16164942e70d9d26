#include "flashsim.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "sandbox.hpp"

namespace fs = std::filesystem;

namespace velmtest {

namespace {

void PutBE32(std::string &s, size_t at, uint32_t v)
{
    s[at] = (char)(v >> 24);
    s[at + 1] = (char)(v >> 16);
    s[at + 2] = (char)(v >> 8);
    s[at + 3] = (char)v;
}

uint32_t GetBE32(const std::string &s, size_t at)
{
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
    raw.replace(0, std::min<size_t>(rec.name.size(), 15), rec.name.substr(0, 15));
    PutBE32(raw, 16, rec.flashBase);
    PutBE32(raw, 24, rec.size);
    PutBE32(raw, 32, rec.dataLength);
    return raw;
}

void BuildSimFlash(const std::string &root, const SimFlashLayout &layout)
{
    std::string fis;
    for (const auto &p : layout.parts)
        fis += EncodeFisRecord({p.name, p.offset, p.size, p.datalen});
    fs::create_directories(root + "/dev");
    fs::create_directories(root + "/simflash");
    fs::create_directories(root + "/simkernel");
    for (size_t i = 0; i < layout.parts.size(); ++i) {
        const SimFlashPart &p = layout.parts[i];
        std::string bytes = p.name == "FIS Directory" ? fis : SimFlashPattern(p.name, p.datalen);
        if (bytes.size() > p.size)
            throw std::runtime_error("partition too small: " + p.name);
        bytes.resize(p.size, '\xFF');
        WriteHostFile(root + "/dev/mtd" + std::to_string(i), bytes);
        WriteHostFile(root + "/simflash/mtd" + std::to_string(i) + ".offset",
                      std::to_string(p.offset) + "\n");
    }
    WriteHostFile(root + "/simflash/erasesize", std::to_string(layout.eraseSize) + "\n");
    WriteHostFile(root + "/simflash/flashsize", std::to_string(layout.flashSize) + "\n");
    WriteHostFile(root + "/simflash/journal", "");
}

std::vector<SimFisRecord> ReadSimFis(const std::string &root, int device)
{
    std::string raw = ReadSimDevice(root, device);
    std::vector<SimFisRecord> recs;
    for (size_t at = 0; at + 256 <= raw.size() && (unsigned char)raw[at] != 0xFF; at += 256) {
        std::string name = raw.substr(at, 16);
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
    if (text.empty())
        return -1;
    return strtoll(text.c_str(), nullptr, 0);
}

std::vector<std::string> SimFlashJournal(const std::string &root)
{
    std::string text = ReadHostFile(root + "/simflash/journal");
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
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
    AppendHost(root + "/simflash/faults", line + "\n");
}

void SimKernelAnswer405(const std::string &root, int arg, int err)
{
    AppendHost(root + "/simkernel/405", std::to_string(arg) + " " + std::to_string(err) + "\n");
}

}  // namespace velmtest
