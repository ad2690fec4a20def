/*
 * Checks the bytes of a printer link request and the one exchange that must stay off the network.
 * A command becomes a JSON body, and the frame puts four fixed bytes and a four-byte length, high
 * byte first, ahead of it. The last test asks a running test service for its request log.
 */
#include <gtest/gtest.h>

#include "printing/printer_link.h"
#include "printing_test_util.h"

using printing::QTRLinkCommand;

namespace {

// The initializers of cmd run command, jobuuid, data, kelmid, but the body writes data before
// jobuuid, so the two orders must not be mixed up when a case is added.
struct WireCase {
    const char* name;
    QTRLinkCommand cmd;
    std::string body;
};

TEST(LinkWire, BodiesAndFrames) {
    // The NUL case gives explicit lengths so that the zero byte gets into the strings: "ab\0cd" is
    // cut to "ab", and data starting with NUL counts as empty and is left out.
    const WireCase cases[] = {
        {"status query", {"kelmprops", "", "", ""}, R"({"command":"kelmprops"})"},
        {"all members in order", {"kelmstart", "U1", "/f", "K"},
         R"({"command":"kelmstart","data":"/f","jobuuid":"U1","kelmid":"K"})"},
        {"empty members left out", {"kelmpause", "", "", "A1"}, R"({"command":"kelmpause","kelmid":"A1"})"},
        {"data without uuid", {"sendgcodebymultiline", "", "G28\nM104 S5", "A1"},
         R"({"command":"sendgcodebymultiline","data":"G28\nM104 S5","kelmid":"A1"})"},
        {"quote and control", {"x", "", std::string("a\"b\\c\x01\t"), ""},
         R"({"command":"x","data":"a\"b\\c\u0001\t"})"},
        {"non-ASCII passes", {"x", "", "Düse °C", ""}, "{\"command\":\"x\",\"data\":\"Düse °C\"}"},
        {"cut at NUL", {"x", std::string("ab\0cd", 5), std::string("\0zz", 3), ""}, R"({"command":"x","jobuuid":"ab"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printing::linkRequestBody(c.cmd), c.body);
        std::string frame = printing::linkRequestFrame(c.cmd);
        ASSERT_EQ(frame.size(), 8 + c.body.size());
        EXPECT_EQ(frame.substr(0, 4), "9A:o");
        // Each byte goes through uint8_t first, because a signed char of 0x80 or more would
        // sign-extend and spoil the sum.
        uint32_t n = (uint32_t(uint8_t(frame[4])) << 24) | (uint32_t(uint8_t(frame[5])) << 16) |
                     (uint32_t(uint8_t(frame[6])) << 8) | uint8_t(frame[7]);
        EXPECT_EQ(n, c.body.size());
        EXPECT_EQ(frame.substr(8), c.body);
    }
    // 0x17 is 23, the length of {"command":"kelmprops"}.
    const unsigned char head[8] = {0x39, 0x41, 0x3A, 0x6F, 0, 0, 0, 0x17};
    EXPECT_EQ(printing::linkRequestFrame({"kelmprops", "", "", ""}).substr(0, 8),
              std::string(reinterpret_cast<const char*>(head), 8));
}

TEST(LinkWire, LongBodyLengthIsBigEndian) {
    QTRLinkCommand c{"sendgcodebymultiline", "", std::string(70000, 'G'), "A1"};
    std::string f = printing::linkRequestFrame(c);
    uint32_t n = (uint32_t(uint8_t(f[4])) << 24) | (uint32_t(uint8_t(f[5])) << 16) | (uint32_t(uint8_t(f[6])) << 8) |
                 uint8_t(f[7]);
    EXPECT_EQ(n, f.size() - 8);
    EXPECT_EQ(uint8_t(f[5]), 0x01);  // 70000+ bytes: the third byte from the end is in use
}

TEST(LinkWire, EmptyCommandMakesNoConnection) {
    printing_test::Service svc;
    ASSERT_TRUE(svc.ok);
    // With no command, jobuuid and data are still handed back, and no error is set.
    auto r = svc.link().exchange(QTRLinkCommand{"", "J", "D", "K"});
    EXPECT_EQ(r.command, "");
    EXPECT_EQ(r.jobuuid, "J");
    EXPECT_EQ(r.data, "D");
    EXPECT_EQ(r.reply, "");
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(svc.server->requests().empty());
}

}  // namespace
