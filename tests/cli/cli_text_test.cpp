// The command line's own formats: SHA-256, JSON strings, port lines, and
// the README's copy of the exit-status table.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "json_line.h"
#include "port_text.h"
#include "sha256.h"

namespace {

std::string Sha256Of(const std::string& text, std::size_t pieces = 1) {
    Sha256 hash;
    const std::size_t step = text.size() / pieces + 1;
    for (std::size_t at = 0; at < text.size(); at += step) {
        const std::string part = text.substr(at, step);
        hash.Update(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    }
    return hash.HexDigest();
}

// The FIPS 180-2 examples, plus lengths either side of a block's padding limit.
TEST(CliSha256, KnownDigests) {
    EXPECT_EQ(Sha256Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Of(std::string(1000000, 'a'), 7),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Sha256Of(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(Sha256Of(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// Whatever a name or text holds, the line stays one valid JSON object.
TEST(CliJson, StringsSurviveAParser) {
    const std::vector<std::string> texts = {
        "plain",    "quote \" and backslash \\", "tab\tnew\nline\r", std::string("nul\0byte", 8), "\x01\x1f\x7f",
        "图像.bin", "bad \xff utf-8 \xe5\x9b",
    };
    for (const std::string& text : texts) {
        const std::string line = JsonLine().Add("text", text).Add("n", std::uint64_t{16777215}).Text();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const nlohmann::json parsed = nlohmann::json::parse(line);
        if (text.find('\xff') == std::string::npos) {
            EXPECT_EQ(parsed["text"], text);
        } else {
            EXPECT_EQ(parsed["text"], "bad \xef\xbf\xbd utf-8 \xef\xbf\xbd\xef\xbf\xbd");
        }
        EXPECT_EQ(parsed["n"], 16777215);
    }
}

TEST(CliPortText, IdentityAndListLineSayWhatTheSystemKnows) {
    plat::ComPortInfo ftdi{
        "COM1",
        "/dev/ttyUSB0",
        "USB serial adapter (FT232R USB UART)",
        {"usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", "0403", "6001", "FTDI", "FT232R USB UART", "A10K3XYZ"}};
    EXPECT_EQ(PortIdentity(ftdi), "COM1 is /dev/ttyUSB0 (FT232R USB UART, serial A10K3XYZ)");
    EXPECT_EQ(PortListLine(ftdi),
              "COM1 /dev/ttyUSB0 by-id=usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0 usb=0403:6001 "
              "manufacturer=FTDI product=\"FT232R USB UART\" serial=A10K3XYZ "
              "about=\"USB serial adapter (FT232R USB UART)\"");
    const nlohmann::json json = nlohmann::json::parse(PortJsonLine(ftdi));
    EXPECT_EQ(json["event"], "port");
    EXPECT_EQ(json["usb"], "0403:6001");
    EXPECT_EQ(json["serial"], "A10K3XYZ");

    const plat::ComPortInfo uart{"COM2", "/dev/ttyS0", "on-board serial port", {}};
    EXPECT_EQ(PortIdentity(uart), "COM2 is /dev/ttyS0 (on-board serial port)");
    EXPECT_EQ(PortListLine(uart), "COM2 /dev/ttyS0 about=\"on-board serial port\"");
}

// The README shows the table as the program prints it.
TEST(CliExitStatus, ReadmeShowsTheSameTable) {
    std::ifstream readme(PELMORA_README);
    ASSERT_TRUE(readme) << PELMORA_README;
    std::stringstream text;
    text << readme.rdbuf();
    EXPECT_NE(text.str().find(ExitStatusTable()), std::string::npos) << "README.md should hold, verbatim:\n"
                                                                     << ExitStatusTable();
}

}  // namespace
