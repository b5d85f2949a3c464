// The defaults the environment gives below the options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "scoped_env.h"

namespace {

std::optional<CliOptions> Parse(std::vector<const char*> args, std::string& error) {
    return ParseOptions(std::span<const char* const>(args.data(), args.size()), error);
}

// PELMORA_PORT and PELMORA_BAUD stand in for --port and --baud, never over them.
struct EnvCase {
    const char* port;  // PELMORA_PORT, or nullptr for unset
    const char* baud;  // PELMORA_BAUD, or nullptr for unset
    std::vector<const char*> args;
    std::vector<std::string> ports;
    std::uint32_t expectedBaud = 115200;
    const char* error = "";  // the refusal, or "" when accepted
};

TEST(CliOptions, EnvironmentGivesDefaultsBelowTheOptions) {
    const EnvCase cases[] = {
        {"COM5", nullptr, {"x.bin"}, {"COM5"}},
        {"/dev/ttyUSB3", nullptr, {"x.bin"}, {"/dev/ttyUSB3"}},
        {"COM3,COM4", nullptr, {"x.bin"}, {"COM3", "COM4"}},
        {"all", nullptr, {"x.bin"}, {"all"}},
        {"COM5", nullptr, {"-p", "COM7", "x.bin"}, {"COM7"}},
        {"", nullptr, {"x.bin"}, {}},
        {nullptr, "9600", {"x.bin"}, {}, 9600},
        {nullptr, "9600", {"-b", "57600", "x.bin"}, {}, 57600},
        {"COM2", "230400", {"--station", "x.bin"}, {"COM2"}, 230400},
        // Bad values are said to come from the environment; they do not matter where they are not used.
        {nullptr, "fast", {"x.bin"}, {}, 0, "invalid line speed 'fast' for PELMORA_BAUD: give bit/s as a positive whole number"},
        {nullptr, "fast", {"-b", "9600", "x.bin"}, {}, 9600},
        {nullptr, "fast", {"--list-ports"}, {}},
        {"COM3,,COM4", nullptr, {"x.bin"}, {}, 0, "PELMORA_PORT needs a COM name or a device path"},
        {"COM3,COM3", nullptr, {"x.bin"}, {}, 0, "port 'COM3' given twice"},
        {"all,/dev/ttyS0", nullptr, {"x.bin"}, {"all", "/dev/ttyS0"}},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(std::string("PELMORA_PORT=") + (c.port ? c.port : "(unset)") +
                     " PELMORA_BAUD=" + (c.baud ? c.baud : "(unset)") + " " + c.args.front());
        std::optional<ScopedEnv> port;
        std::optional<ScopedEnv> baud;
        ::unsetenv("PELMORA_PORT");
        ::unsetenv("PELMORA_BAUD");
        if (c.port != nullptr) {
            port.emplace("PELMORA_PORT", c.port);
        }
        if (c.baud != nullptr) {
            baud.emplace("PELMORA_BAUD", c.baud);
        }
        std::string error;
        const std::optional<CliOptions> options = Parse(c.args, error);
        if (*c.error != '\0') {
            EXPECT_FALSE(options);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->ports, c.ports);
        EXPECT_EQ(options->baud, c.expectedBaud);
    }
}

}  // namespace
