#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_job.h"
#include "engine_test.h"
#include "link_settings.h"
#include "recording_serial_port.h"
#include "scripted_loader.h"
#include "serial_link.h"

namespace {

class ResetPulseTest : public EngineTest {
protected:
    JobControl Control(std::optional<plat::ModemLine> line) const {
        JobControl control;
        control.port = plat::PortTarget::Path(device_.SlavePath());
        control.resetLine = line;
        return control;
    }

    RecordingSerialPort port_;
    ScopedSerialPort usePort_{port_};
};

// On a board whose reset is wired to the line: low for 100 ms, high again,
// 50 ms for its loader to start, then the first wake-up byte.
TEST_F(ResetPulseTest, LineGoesLowThenHighBeforeTheFirstWakeUpByte) {
    const struct {
        plat::ModemLine line;
        const char* name;
    } cases[] = {{plat::ModemLine::kDtr, "DTR"}, {plat::ModemLine::kRts, "RTS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSerialPort port;
        const ScopedSerialPort usePort(port);
        port.ScriptModemLines();
        FakeClock clock(5000);
        const ScopedClock useClock(clock);
        device_.Run(AnswerHandshake);
        ASSERT_TRUE(RunDownloadJob(&owner_, Control(c.line)));
        device_.Join();

        const std::vector<std::string> calls = port.Calls();
        ASSERT_GE(calls.size(), 6U);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
                  (std::vector<std::string>{"Open " + device_.SlavePath(), "Configure",
                                            std::string(c.name) + " low at 5000 ms",
                                            std::string(c.name) + " high at 5100 ms", "Purge"}));
        EXPECT_TRUE(calls[5].starts_with("Write 1 ")) << calls[5];
        ASSERT_FALSE(port.WriteTimes().empty());
        EXPECT_EQ(port.WriteTimes().front(), 5150U);
        EXPECT_FALSE(g_resetLine) << "a later job without the option pulses nothing";
    }
    EXPECT_EQ(owner_.Statuses()[1], "Hand shack success !");
}

// Without the option nothing touches the modem lines: the line setup is the one specified.
TEST_F(ResetPulseTest, NoPulseUnlessAsked) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    device_.Run(AnswerHandshake);
    ASSERT_TRUE(RunDownloadJob(&owner_, Control(std::nullopt)));
    device_.Join();
    const std::vector<std::string> calls = port_.Calls();
    ASSERT_GE(calls.size(), 3U);
    EXPECT_EQ(calls[2], "Purge");
    for (const std::string& call : calls) {
        EXPECT_EQ(call.find(" low at "), std::string::npos) << call;
    }
}

// A pseudo-terminal has no modem lines: the open fails with that cause, and
// the device never sees a wake-up byte, rather than a pulse being pretended.
TEST_F(ResetPulseTest, PortWithoutTheLineFailsTheOpenWithItsCause) {
    FakeClock clock;
    const ScopedClock useClock(clock);
    ASSERT_TRUE(RunDownloadJob(&owner_, Control(plat::ModemLine::kDtr)));
    EXPECT_EQ(owner_.Outcomes(), (std::vector<DownloadOutcome>{DownloadOutcome::kOpenFailed}));
    EXPECT_NE(LastOpenError().text.find("cannot pulse DTR for the reset"), std::string::npos) << LastOpenError().text;
    EXPECT_EQ(LastOpenError().kind, plat::PortErrorKind::kOther);
    EXPECT_EQ(ToHex(device_.Leftover()), "");
    EXPECT_EQ(port_.Calls().back(), "Close");
}

}  // namespace
