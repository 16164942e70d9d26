// A stand-in of the share look-ups the storage library calls (enumeration, look-up by
// name, release and the share map), for the storage tests, which do not link the shares
// library. Shares are fixtures of the test; the share map is the sandbox's
// /usr/velm/etc/share_right.map read with the core's sectioned reader.
#ifndef VELM_TEST_SHARE_STANDIN_HPP
#define VELM_TEST_SHARE_STANDIN_HPP

#include <string>
#include <vector>

namespace velmtest {

class ShareStandin {
public:
    /* Forgets the shares, the calls and the failure. */
    static void Reset();
    /* A share of the share database. */
    static void Add(const std::string &name, const std::string &path);
    /* Every later call fails with this error code (0x0400 lock busy, 0x0900 no database);
     * 0 ends the failure. */
    static void FailWith(int code);
    /* The calls made: "enum 4", "get NAME", "map KEY". */
    static std::vector<std::string> Calls();
    /* Records alive (made and not yet released). */
    static int Alive();
};

}  // namespace velmtest

#endif
