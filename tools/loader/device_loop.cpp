/*
 * Runs all devices in one loop. Each turn checks for a caught signal, lets each live device
 * Advance to the current time, then gathers every device's poll fds plus the wake timer's fd and
 * blocks in ppoll. Afterwards each live device gets its own slice of the results through OnPolled.
 * A device that returns a status from either call is destroyed and no longer counted, and the loop
 * ends once none are left.
 */
#include "device_loop.h"

#include <poll.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

constexpr int kExitIncomplete = 1;

}  // namespace

DeviceLoop::DeviceLoop(std::vector<std::unique_ptr<VirtualDevice>> devices, WakeTimer timer, const StopSignals& signals,
                       bool once, std::ostream& log)
    : devices_(std::move(devices)),
      timer_(std::move(timer)),
      signals_(signals),
      once_(once),
      log_(log),
      running_(devices_.size()) {}

// Keeps the worst, largest status: devices ending 0 and then 1 give 1.
void DeviceLoop::Stop(std::size_t index, int status) {
    devices_[index].reset();
    --running_;
    status_ = std::max(status_, status);
}

int DeviceLoop::Run() {
    std::vector<pollfd> fds;
    for (;;) {
        if (const int signo = signals_.Caught(); signo != 0) {
            log_ << "pelmora-loader: stopped by " << ::sigabbrev_np(signo) << '\n' << std::flush;
            // With once_, a signal means the run did not finish, so it returns 1 whatever the
            // devices reported.
            return once_ ? kExitIncomplete : status_;
        }
        TimePoint now = LoaderClock::now();
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i]) {
                if (const std::optional<int> status = devices_[i]->Advance(now)) {
                    Stop(i, *status);
                }
            }
        }
        if (running_ == 0) {
            return status_;
        }

        fds.clear();
        std::optional<TimePoint> wake;
        for (const std::unique_ptr<VirtualDevice>& device : devices_) {
            if (!device) {
                // A stopped device keeps its kPollFds slots with fd -1, which ppoll ignores, so
                // device i's fds stay at index i * kPollFds.
                fds.insert(fds.end(), VirtualDevice::kPollFds, pollfd{-1, 0, 0});
                continue;
            }
            device->AddPollFds(fds);
            if (const std::optional<TimePoint> at = device->NextWake(now)) {
                wake = wake ? std::min(*wake, *at) : *at;
            }
        }
        fds.push_back(pollfd{timer_.Fd(), POLLIN, 0});
        // Set to the earliest wake any live device asked for, or nullopt when none did.
        timer_.Arm(wake);
        // No timeout here: the timer fd ends the wait at the wake time, and a signal that
        // interrupts ppoll gives EINTR, after which the loop starts over and checks Caught()
        // first.
        if (::ppoll(fds.data(), fds.size(), nullptr, &signals_.WaitMask()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_ << "pelmora-loader: ppoll failed: " << ::strerror(errno) << '\n' << std::flush;
            return kExitIncomplete;
        }
        if ((fds.back().revents & POLLIN) != 0) {
            timer_.Acknowledge();
        }
        // Read again, since ppoll may have blocked for a long time.
        now = LoaderClock::now();
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (devices_[i]) {
                const auto mine = std::span(fds).subspan(i * VirtualDevice::kPollFds, VirtualDevice::kPollFds);
                if (const std::optional<int> status = devices_[i]->OnPolled(mine, now)) {
                    Stop(i, *status);
                }
            }
        }
    }
}
