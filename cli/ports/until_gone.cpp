#include "ports/until_gone.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "download_outcome.h"
#include "job_flags.h"
#include "platform/port_target.h"
#include "result_codes.h"
#include "serial_link.h"
#include "wire_constants.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one try waits for the loader's answer to the handshake byte.
constexpr std::uint32_t kAnswerWindowMs = 100;
// A board that answered is asked again after this, so it is not flooded.
constexpr auto kAskAgainPause = std::chrono::milliseconds(250);
constexpr auto kReopenPause = std::chrono::milliseconds(100);

// Reports nothing: the watch's silence is its answer.
class QuietOwner final : public IDownloadOwner {
public:
    void SetStatusText(std::string_view) override {}
    void ShowMessageBox(std::string_view) override {}
    std::string AppPath() override { return {}; }
};

bool Open(const plat::PortTarget& port, std::uint32_t baud) {
    if (const std::optional<int> number = port.ComNumber()) {
        return OpenPort(*number, baud) == 0;
    }
    return OpenPortByName(port.Name().c_str(), baud) == 0;
}

}  // namespace

int WatchUntilGone(const std::string& portName, std::uint32_t baud, std::uint32_t settleMs, std::uint32_t silentMs) {
    const plat::PortTarget port = plat::PortTarget::Named(portName);
    QuietOwner quiet;
    const auto settle = std::chrono::milliseconds(settleMs);
    // The device has not answered since its download ended.
    Clock::time_point lastAnswer =
        Clock::now() - std::min<Clock::duration>(std::chrono::milliseconds(silentMs), settle);
    bool open = false;
    int status = 0;
    for (;;) {
        if (g_bStop.load()) {
            status = InfoOf(DownloadOutcome::kStopped).exitStatus;
            break;
        }
        if (!port.Present() || Clock::now() - lastAnswer >= settle) {
            break;
        }
        if (!open && !(open = Open(port, baud))) {
            std::this_thread::sleep_for(kReopenPause);
            continue;
        }
        std::array<std::uint8_t, 1> wake{kHandshakeByte};
        std::array<std::uint8_t, 2> answer{};
        if (CommWrite(wake) != ERR_OK) {
            // The device has gone from under the port; the next look sees it.
            ClosePort();
            open = false;
            continue;
        }
        // Only a loader's answer counts: an application may talk on the port too.
        if (CommRead(&quiet, answer, kAnswerWindowMs) == ERR_OK && answer[0] == 'E' && answer[1] == 'L') {
            lastAnswer = Clock::now();
            std::this_thread::sleep_for(kAskAgainPause);
        }
    }
    ClosePort();
    return status;
}
