// Event codes to the power controller: over the second serial port (a pseudo-terminal
// this test reads, its settings checked) or through the board device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "power_fixture.hpp"

namespace {

// The test holds the master end of a pseudo-terminal and links the slave end into the sandbox as
// /dev/ttyS1. Bytes the code writes to its port can then be read from the master, while Calls()
// shows whether the board was used instead.
class PowerUart : public velmtest::PowerTest {
protected:
    void SetUp() override
    {
        PowerTest::SetUp();
        // The slave can be opened only after grantpt and unlockpt, so these steps keep their
        // order. O_NOCTTY stops the terminal from becoming the controlling one of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        sb.Mkdir("/dev");
        ASSERT_EQ(symlink(ptsname(master), sb.Path("/dev/ttyS1").c_str()), 0);
        /* Keep the far end open so that the controller's bytes wait to be read. */
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // Turns the serial path on. It has to be in place before the first code is sent, since the
        // answer is then remembered.
        sb.Write("/etc.defaults/velminfo.conf", "supportuart2=\"yes\"\n");
    }
    void TearDown() override
    {
        // If SetUp stopped early a descriptor may still be -1; close then just fails.
        close(slave);
        close(master);
        PowerTest::TearDown();
    }
    /* What the controller received, waiting at most a second for the first byte. */
    std::string Received()
    {
        std::string got;
        struct pollfd p = {master, POLLIN, 0};
        char buf[64];
        // After the first bytes a gap of 50 ms ends the message. Expecting nothing therefore costs
        // the full second.
        while (poll(&p, 1, got.empty() ? 1000 : 50) > 0) {
            ssize_t n = read(master, buf, sizeof(buf));
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
        return got;
    }
    int master = -1, slave = -1;
};

TEST_F(PowerUart, CodesBecomeTheirBytesOnARawPortAt9600Baud)
{
    // Most codes become one byte, some a three-letter text, and several codes may share a byte. An
    // unknown code such as 0x7777 still sends a single zero byte; it is built with a length
    // because a plain "\0" literal would make an empty string.
    struct Case {
        int code;
        std::string bytes;
    } cases[] = {
        {0x4002, "\x34"}, {0x5101, "\x40"}, {0x5205, "LA1"}, {0x5207, "LA3"},
        {0x5700, "\x73"}, {0x5701, "\x72"}, {0x5801, "\x74"}, {0x0812, "\x38"},
        {0x1001, "\x38"}, {0x0905, "\x3B"}, {0x11FF, "\x3B"}, {0x7777, std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(VELMUart2CommandWrite(c.code, 0, nullptr), 0) << std::hex << c.code;
        // Reading after every write keeps the bytes of one code from running into the next.
        EXPECT_EQ(Received(), c.bytes) << std::hex << c.code;
    }
    struct termios tio;
    // Line settings belong to the terminal and not to a descriptor, so the test's own slave end
    // shows what the code set on its port.
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), (speed_t)B9600);
    EXPECT_EQ(cfgetospeed(&tio), (speed_t)B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), (tcflag_t)(CREAD | CLOCAL));
    // With no local flags there is no echo and no waiting for a line end, so single bytes pass at
    // once.
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PowerUart, ShutdownCodesPauseFirst)
{
    ASSERT_EQ(VELMUart2CommandWrite(0x5301, 0, nullptr), 0);
    EXPECT_EQ(Received(), "\x33");
    // The total adds up over the test: 1200 ms for the first code, then 600 ms more for the
    // second.
    EXPECT_EQ(PLATPauseTotalMs(), 1200u);
    ASSERT_EQ(VELMUart2CommandWrite(0x5302, 0, nullptr), 0);
    EXPECT_EQ(Received(), "\x32");
    EXPECT_EQ(PLATPauseTotalMs(), 1800u);
}

TEST_F(PowerUart, ArgumentRulesAndAMissingPort)
{
    // A positive length without text is an error, whereas a negative length returns 0 and sends
    // nothing.
    EXPECT_EQ(VELMUart2CommandWrite(0x5400, 3, nullptr), -1);
    EXPECT_EQ(VELMUart2CommandWrite(0x5400, -1, "x"), 0);
    EXPECT_EQ(Received(), "");
    unlink(sb.Path("/dev/ttyS1").c_str());
    velmtest::LogCapture log;
    EXPECT_EQ(VELMUart2CommandWrite(0x5400, 0, nullptr), -1);
    // Error 2 is ENOENT, from the link removed above.
    EXPECT_TRUE(log.Contains("open uart2 error, error=(2)"));
    EXPECT_EQ(Uart2Setup(-1), -1);
}

TEST_F(PowerUart, SupportAnswerIsRememberedForTheProcess)
{
    EXPECT_EQ(VELMIsSupportUart2(), 1);
    sb.Write("/etc.defaults/velminfo.conf", "supportuart2=\"no\"\n");
    EXPECT_EQ(VELMIsSupportUart2(), 1);
    velm::PowerUart2SupportReset();
    EXPECT_EQ(VELMIsSupportUart2(), 0);
    velm::PowerUart2SupportReset();
    sb.Write("/etc.defaults/velminfo.conf", "supportuart2=\"YES\"\n");
    // The value is compared with its case: "YES" does not count as "yes".
    EXPECT_EQ(VELMIsSupportUart2(), 0);
}

TEST_F(PowerUart, WithoutTheSerialPortCodesGoToTheBoard)
{
    sb.Write("/etc.defaults/velminfo.conf", "");
    ASSERT_EQ(VELMUart2CommandWrite(0x5205, 5, "hello"), 0);
    VELM_BIOS_EVENT_MSG msg;
    // The comparison covers every byte of the record, so unused text must be zero on both sides.
    memset(&msg, 0, sizeof(msg));
    msg.code = 0x5205;
    msg.length = 5;
    memcpy(msg.szText, "hello", 5);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].request, PLAT_BIOS_EVENT_SEND);
    EXPECT_EQ(Calls()[0].payload, Hex(&msg, sizeof(msg)));
    // 272 hex digits are a record of 136 bytes.
    EXPECT_EQ(Calls()[0].payload.size(), 272u);

    std::string longText(200, 'z');
    ASSERT_EQ(VELMUart2CommandWrite(0x4002, 200, longText.c_str()), 0);
    memset(&msg, 0, sizeof(msg));
    msg.code = 0x4002;
    // The length field keeps the caller's 200 although the text is cut to 127 characters and a
    // closing zero.
    msg.length = 200;
    memset(msg.szText, 'z', 127);
    EXPECT_EQ(Calls()[1].payload, Hex(&msg, sizeof(msg)));
    Answer(PLAT_BIOS_EVENT_SEND, "7");
    EXPECT_EQ(VELMUart2CommandWrite(0x4002, 0, nullptr), 7);
    // The board would still answer 7, so the 0 and the unchanged count of three calls show that a
    // negative length ends before the board is asked.
    EXPECT_EQ(VELMUart2CommandWrite(0x4002, -4, "x"), 0);
    EXPECT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Received(), "");
}

}  // namespace
