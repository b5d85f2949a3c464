// The download worker and the window's thread, without a toolkit: calls
// carried to the window's thread while the worker waits, one job at a
// time, Stop, and a window that closes under a running job. Runs under TSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download_job.h"
#include "download_owner.h"
#include "file_bytes.h"
#include "gui_call_queue.h"
#include "job_flags.h"
#include "job_path.h"
#include "link_settings.h"
#include "loader_device.h"
#include "ports_folder.h"
#include "silent_device.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded host under a sanitizer; reached only on failure.
constexpr auto kPatience = 20s;

// A window's thread: runs the queue's calls when woken, until it stops.
class WindowThread {
public:
    explicit WindowThread(dlg::GuiCallQueue& queue) : queue_(queue) {
        thread_ = std::thread([this] {
            queue_.Open([this] { Wake(); });
            opened_.store(true);
            std::unique_lock lock(mutex_);
            while (!stop_) {
                woken_.wait(lock, [this] { return wakes_ > 0 || stop_; });
                while (wakes_ > 0) {
                    --wakes_;
                    lock.unlock();
                    queue_.RunPending();
                    lock.lock();
                }
            }
        });
        while (!opened_.load()) {
            std::this_thread::yield();
        }
    }

    ~WindowThread() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

    // Runs `work` on the window's thread, as a handler would.
    void Run(const std::function<void()>& work) { queue_.Call(work); }

    std::thread::id Id() const { return thread_.get_id(); }

private:
    void Wake() {
        {
            const std::lock_guard lock(mutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }

    dlg::GuiCallQueue& queue_;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    bool stop_ = false;
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

// The engine's owner as the Application page is: the status line lives on
// the window's thread and is written there while the worker waits; the
// path is the copy Run took.
class PageLikeOwner final : public IDownloadOwner {
public:
    explicit PageLikeOwner(dlg::GuiCallQueue& queue) : queue_(queue) {}

    void SetStatusText(std::string_view text) override {
        queue_.Call([this, line = std::string(text)] { history_.push_back(line); });
    }
    void ShowMessageBox(std::string_view text) override {
        queue_.Call([this, message = std::string(text)] { messages_.push_back(message); });
    }
    std::string AppPath() override { return path_.Get(); }

    JobPath& Path() { return path_; }

    // Read on the window's thread, where the status line lives.
    std::vector<std::string> History() {
        std::vector<std::string> copy;
        queue_.Call([&] { copy = history_; });
        return copy;
    }

    // Waits until the status line has shown `text`.
    bool WaitForStatus(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& line : History()) {
                if (line == text) {
                    return true;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    dlg::GuiCallQueue& queue_;
    JobPath path_;
    std::vector<std::string> history_;
    std::vector<std::string> messages_;
};

class JobThreads : public ::testing::Test {
protected:
    void SetUp() override {
        g_bStop.store(false);
        g_nBaud = 115200;
    }

    PortsFolder folder_;
};

TEST_F(JobThreads, CallsRunOnTheWindowThreadWhileEachCallerWaits) {
    dlg::GuiCallQueue queue;
    WindowThread window(queue);
    constexpr int kCallers = 4;
    constexpr int kCalls = 200;
    std::vector<int> seen;  // touched on the window's thread only
    std::atomic<int> offThread{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i) {
                int echoed = -1;
                const bool ran = queue.Call([&, i] {
                    if (std::this_thread::get_id() != window.Id()) {
                        offThread.fetch_add(1);
                    }
                    seen.push_back(c * kCalls + i);
                    echoed = i;
                });
                // The call has run by the time Call returns.
                EXPECT_TRUE(ran);
                EXPECT_EQ(echoed, i);
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(offThread.load(), 0);
    std::size_t count = 0;
    window.Run([&] { count = seen.size(); });
    EXPECT_EQ(count, static_cast<std::size_t>(kCallers * kCalls));
}

TEST_F(JobThreads, ACallFromTheWindowThreadRunsAtOnce) {
    dlg::GuiCallQueue queue;
    WindowThread window(queue);
    bool inner = false;
    window.Run([&] { EXPECT_TRUE(queue.Call([&] { inner = true; })); });
    window.Run([&] { EXPECT_TRUE(inner); });
}

TEST_F(JobThreads, ClosingReleasesCallersThatWaitAndRefusesLaterCalls) {
    // A window thread that is busy elsewhere and never gets to the calls,
    // as while the window is being destroyed.
    dlg::GuiCallQueue queue;
    queue.Open([] {});
    std::atomic<int> ran{0};
    std::atomic<int> released{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            if (!queue.Call([&] { ran.fetch_add(1); })) {
                released.fetch_add(1);
            }
        });
    }
    std::this_thread::sleep_for(20ms);
    queue.Close();
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_FALSE(queue.Call([&] { ran.fetch_add(1); }));
    queue.RunPending();
    EXPECT_EQ(ran.load(), 0);
}

// The wake-up runs without the queue's lock, so the window thread it wakes
// can take the calls at once instead of standing still until the caller waits.
TEST_F(JobThreads, TheWokenWindowThreadTakesTheCallWhileTheCallerIsStillWakingIt) {
    dlg::GuiCallQueue queue;
    bool takenDuringWake = false;
    // Kept outside the wake-up, so that a wake-up under the lock shows as a
    // failure rather than a hang.
    std::future<void> window;
    queue.Open([&] {
        window = std::async(std::launch::async, [&] { queue.RunPending(); });
        takenDuringWake = window.wait_for(2s) == std::future_status::ready;
    });
    bool ran = false;
    std::thread caller([&] { EXPECT_TRUE(queue.Call([&] { ran = true; })); });
    caller.join();
    window.wait();
    EXPECT_TRUE(takenDuringWake);
    EXPECT_TRUE(ran);
    queue.Close();
}

// A wake-up uses the window, so closing waits until one under way is over.
TEST_F(JobThreads, ClosingWaitsForAWakeUpUnderWay) {
    dlg::GuiCallQueue queue;
    std::atomic<bool> waking{false};
    std::atomic<bool> wakeOver{false};
    queue.Open([&] {
        waking.store(true);
        std::this_thread::sleep_for(100ms);
        wakeOver.store(true);
    });
    std::thread caller([&] { EXPECT_FALSE(queue.Call([] {})); });
    while (!waking.load()) {
        std::this_thread::sleep_for(1ms);
    }
    queue.Close();
    EXPECT_TRUE(wakeOver.load());
    caller.join();
}

TEST_F(JobThreads, ACallThatHasStartedIsWaitedForAlthoughTheWindowClosesDuringIt) {
    dlg::GuiCallQueue queue;
    WindowThread window(queue);
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        // The window closes while this call runs, as when a message box's
        // own loop sees the window go.
        const bool ran = queue.Call([&] {
            queue.Close();
            std::this_thread::sleep_for(20ms);
            finished.store(true);
        });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(finished.load());
    });
    caller.join();
}

TEST_F(JobThreads, TwoJobsStartedTogetherMakeOneTransfer) {
    const auto image = folder_.WriteFile("image.bin", VariedBytes(3 * 4096 + 77));
    const auto received = folder_.Path() / "received.bin";
    LoaderDevice loader(folder_.Ports(), 4, received, {"--once"});
    ASSERT_FALSE(loader.Path().empty()) << loader.Process().Stderr();
    g_nPort = 4;

    dlg::GuiCallQueue queue;
    WindowThread window(queue);
    PageLikeOwner owner(queue);
    owner.Path().Set(image.string());

    std::barrier start(2);
    std::atomic<int> ran{0};
    auto job = [&] {
        start.arrive_and_wait();
        if (RunDownloadJob(&owner)) {
            ran.fetch_add(1);
        }
    };
    std::thread first(job);
    std::thread second(job);
    // Run pressed again meanwhile stores the same path under the lock.
    for (int i = 0; i < 100; ++i) {
        window.Run([&] { owner.Path().Set(image.string()); });
    }
    first.join();
    second.join();

    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(g_bBusy.load());
    const std::vector<std::string> history = owner.History();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front(), "connecting...");
    EXPECT_EQ(history.back(), "APP DownLoad Success !");
    EXPECT_EQ(std::count(history.begin(), history.end(), "connecting..."), 1);
    EXPECT_EQ(loader.Process().Wait(10000), 0) << loader.Process().Stderr();
    EXPECT_EQ(FileContents(received), FileContents(image));
}

TEST_F(JobThreads, StopDuringTheHandshakeEndsTheJobAndClosesThePort) {
    SilentDevice device(folder_.Ports(), 5);
    g_nPort = 5;
    dlg::GuiCallQueue queue;
    WindowThread window(queue);
    PageLikeOwner owner(queue);
    owner.Path().Set((folder_.Path() / "never-read.bin").string());

    std::thread worker([&] { RunDownloadJob(&owner); });
    ASSERT_TRUE(owner.WaitForStatus("connecting..."));
    // Stop is pressed on the window's thread.
    window.Run([] { RequestStop(); });
    worker.join();

    const std::vector<std::string> history = owner.History();
    EXPECT_EQ(history.back(), "User Stop!");
    EXPECT_FALSE(g_bStop.load()) << "the handshake clears the stop it acted on";
    EXPECT_FALSE(g_bBusy.load());
    EXPECT_NE(device.Received().find('Z'), std::string::npos);
    EXPECT_TRUE(device.Released());
}

TEST_F(JobThreads, AWindowClosingUnderARunningTransferNeverBlocksTheWorker) {
    const auto image = folder_.WriteFile("image.bin", VariedBytes(40 * 1024));
    const auto received = folder_.Path() / "received.bin";
    // A slow line, so the transfer is still running when the window goes.
    LoaderDevice loader(folder_.Ports(), 6, received, {"--baud", "38400"});
    ASSERT_FALSE(loader.Path().empty()) << loader.Process().Stderr();
    g_nPort = 6;

    dlg::GuiCallQueue queue;
    auto window = std::make_unique<WindowThread>(queue);
    PageLikeOwner owner(queue);
    owner.Path().Set(image.string());

    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        RunDownloadJob(&owner);
        workerDone.store(true);
    });
    ASSERT_TRUE(owner.WaitForStatus("Application...0%"));
    // What the main window does as it goes: stop reports, then stop the job.
    window->Run([&] { queue.Close(); });
    window.reset();
    RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!workerDone.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(workerDone.load());
    worker.join();
    EXPECT_FALSE(g_bBusy.load());
    EXPECT_TRUE(DeviceReleased(loader.Path()));
}

}  // namespace
