// The default passive port range of the FTP server.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.hpp"
#include "velm/ftputil.h"
#include "vlib/error.h"

namespace {

/* Two ports for every 32 services, and always a range in order within the ports. */
TEST(FtpPasvPorts, TwoPortsForEveryThirtyTwoServices)
{
    velmtest::Sandbox box;
    // The last port is 55536 + 2 * (services / 32) - 1, with the division rounded down: 100
    // services give 3 pairs and 55541. Fewer than 32 still get one pair, ending at 55537, and the
    // end is capped at 65535. An absent, negative, non-numeric or overflowing value gives the same
    // 55543 as 128 services.
    struct Case {
        const char *defaults;
        int last;
    } cases[] = {{"", 55543},
                 {"maxservices=\"256\"\n", 55551},
                 {"maxservices=\"128\"\n", 55543},
                 {"maxservices=\"100\"\n", 55541},
                 {"maxservices=\"32\"\n", 55537},
                 {"maxservices=\"31\"\n", 55537},
                 {"maxservices=\"16\"\n", 55537},
                 {"maxservices=\"0\"\n", 55537},
                 {"maxservices=\"319968\"\n", 65535},
                 {"maxservices=\"999999\"\n", 65535},
                 {"maxservices=\"99999999999999999999\"\n", 55543},
                 {"maxservices=\"many\"\n", 55543},
                 {"maxservices=\"-64\"\n", 55543}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaults);
        box.Write("/etc.defaults/velminfo.conf", c.defaults);
        // Zeroed for each case, so a result left from the previous one cannot pass.
        int range[2] = {0, 0};
        ASSERT_EQ(VELMFTPUtilDefaultPasvPortGet(range), 0);
        EXPECT_EQ(range[0], 55536);
        EXPECT_EQ(range[1], c.last);
    }
    // A null range is refused with the error set.
    EXPECT_EQ(VELMFTPUtilDefaultPasvPortGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
