// The digest that vouches for every kept flash copy, against the standard's own test vectors and
// against sha256sum at every length around the padding's block boundary.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>


#include <gtest/gtest.h>

#include "../../updater/flash_int.hpp"

namespace {

struct Vector {
    std::string message;
    const char *digest;
};

TEST(FlashDigest, StandardVectors)
{
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the block that holds the end of the message.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(updtflash::Sha256Hex(v.message), v.digest) << v.message.size() << " bytes";
}

std::string Sha256sumOf(const std::string &bytes)
{
    char path[] = "/tmp/velm-digest-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
        return "write failed";
    close(fd);
    std::string cmd = std::string("sha256sum < ") + path;
    FILE *fp = popen(cmd.c_str(), "r");
    char hex[65] = {0};
    if (!fp || fscanf(fp, "%64s", hex) != 1)
        hex[0] = 0;
    if (fp)
        pclose(fp);
    unlink(path);
    return hex;
}

// Every length from 0 to three blocks, fed whole and in pieces of 7 bytes: the split must not
// change the digest, and both must be what sha256sum gives.
TEST(FlashDigest, EveryLengthAgainstSha256sum)
{
    for (size_t len = 0; len <= 192; ++len) {
        std::string msg;
        for (size_t i = 0; i < len; ++i)
            msg += (char)(i * 31 + len);
        updtflash::Sha256 pieces;
        for (size_t at = 0; at < len; at += 7)
            pieces.Update(msg.data() + at, std::min<size_t>(7, len - at));
        std::string whole = updtflash::Sha256Hex(msg);
        EXPECT_EQ(whole, Sha256sumOf(msg)) << len << " bytes";
        EXPECT_EQ(pieces.Hex(), whole) << len << " bytes in pieces";
    }
}

}  // namespace
