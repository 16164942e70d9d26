// Simulated drives under a sandbox root, and byte writers for the blocks they answer with.
#ifndef VELM_TEST_SMART_FIXTURE_HPP
#define VELM_TEST_SMART_FIXTURE_HPP

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "../disk/disk_fixture.hpp"

namespace smarttest {

/* A 512-byte block written byte by byte, as the drive sends it (little-endian words). */
struct Block {
    std::string bytes = std::string(512, '\0');

    void Put8(int offset, uint8_t v) { bytes[offset] = (char)v; }
    void Put16(int offset, uint16_t v)
    {
        Put8(offset, (uint8_t)(v & 0xFF));
        Put8(offset + 1, (uint8_t)(v >> 8));
    }
    /* Attribute entry i: id, flags, current, worst, 6 raw bytes, reserved. */
    void Attr(int i, uint8_t id, uint16_t flags, std::vector<uint8_t> raw, uint8_t current = 100,
              uint8_t worst = 100, uint8_t reserved = 0)
    {
        int at = 2 + 12 * i;
        Put8(at, id);
        Put16(at + 1, flags);
        Put8(at + 3, current);
        Put8(at + 4, worst);
        raw.resize(6, 0);
        for (int b = 0; b < 6; ++b)
            Put8(at + 5 + b, raw[b]);
        Put8(at + 11, reserved);
    }
    /* An identify text field: each pair of characters swapped, padded with blanks. */
    void IdText(int offset, int length, const std::string &text)
    {
        std::string padded = text;
        padded.resize((size_t)length, ' ');
        for (int i = 0; i < length; i += 2) {
            Put8(offset + i, (uint8_t)padded[i + 1]);
            Put8(offset + i + 1, (uint8_t)padded[i]);
        }
    }
    int Sum() const
    {
        unsigned s = 0;
        for (unsigned char c : bytes)
            s += c;
        return (int)(s & 0xFF);
    }
    /* Sets byte 511 (the checksum) so that the whole block sums to 0. */
    void Seal() { Put8(511, (uint8_t)(((unsigned)(uint8_t)bytes[511] - (unsigned)Sum()) & 0xFF)); }
};

struct JournalLine {
    std::string request, bytes, result;
};

class SmartTest : public disktest::DiskTest {
protected:
    /* A running disk on a simulated drive; its controller's driver named by procName. */
    void Drive(const std::string &name, const char *procName = "ahci\n")
    {
        sb.Write("/dev/" + name, std::string(4096, '\0'));
        sb.Mkdir("/simdrive/" + name);
        ScsiDisk(name, host_++, procName);
    }
    void DriveFile(const std::string &name, const std::string &file, const std::string &content)
    {
        sb.Write("/simdrive/" + name + "/" + file, content);
    }
    std::vector<JournalLine> Journal(const std::string &name) const
    {
        std::vector<JournalLine> lines;
        std::istringstream in(sb.Read("/simdrive/" + name + "/journal"));
        std::string line;
        while (std::getline(in, line)) {
            JournalLine j;
            std::istringstream f(line);
            std::getline(f, j.request, '\t');
            std::getline(f, j.bytes, '\t');
            std::getline(f, j.result);
            lines.push_back(j);
        }
        return lines;
    }
    void JournalClear(const std::string &name) const { sb.Write("/simdrive/" + name + "/journal", ""); }
    int Open(const std::string &name) const
    {
        return open(sb.Path("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

private:
    int host_ = 0;
};

/* The bytes of a journal's hexadecimal text. */
inline std::string Unhex(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += (char)std::stoi(text.substr(i, 2), nullptr, 16);
    return bytes;
}

}  // namespace smarttest

#endif
