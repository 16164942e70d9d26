// A version 5 space super block as the appliance lays it out on disk, written field by
// field in big-endian order, for tests that compare disk images byte by byte.
#ifndef VELM_TEST_SPACE_BLOCK_IMAGE_HPP
#define VELM_TEST_SPACE_BLOCK_IMAGE_HPP

#include <stdint.h>

#include <string>
#include <vector>

namespace spacetest {

struct V5 {
    uint32_t spaceType = 1;
    std::string reference, reuseId, description;
    uint32_t crossEBox = 0, cacheState = 3;
    std::string cacheReference;
    uint32_t hasLVM = 0;
    std::string vgPath, vgUUID;
    uint32_t designedPVs = 0;
    std::vector<std::string> uuids;

    std::string Bytes() const
    {
        std::string b;
        auto word = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                b += (char)(v >> s);
        };
        auto text = [&](const std::string &t, size_t width) {
            b += t;
            b.append(width - t.size(), '\0');
        };
        text("VELMARIS_SUPER_BLOCK", 64);
        word(5);
        word(spaceType);
        text(reference, 256);
        text(reuseId, 128);
        text(description, 512);
        word(crossEBox);
        word(cacheState);
        text(cacheReference, 256);
        word(hasLVM);
        text(vgPath, 128);
        text(vgUUID, 256);
        word(designedPVs);
        word((uint32_t)uuids.size());
        for (const std::string &u : uuids)
            text(u, 64);
        return b;
    }
};

}  // namespace spacetest

#endif
