// The desktop program's window thread during a download: the real window
// (Qt, offscreen) loads an image into the virtual device as an operator
// would, while a 1 ms timer on the window thread records how late each of its
// ticks comes. The worst lateness is the longest the window stood still.
//
//   pelmora-window-stall-bench [SIZE_BYTES [BAUD]]     (default 1 MiB at 230400)
//
// Run with QT_QPA_PLATFORM=offscreen.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "application.h"
#include "dialog/file_dialog.h"
#include "file_bytes.h"
#include "job_control.h"
#include "loader_device.h"
#include "main_window_driver.h"
#include "ports_folder.h"
#include "resource_ids.h"

namespace {

qint64 ThreadCpuUs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// How long this thread has waited, runnable, for a processor (the second
// figure of its schedstat, in ns), or -1 where the kernel does not say.
qint64 RunQueueWaitUs(int fd) {
    char text[128] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return -1;
    }
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) {
        return -1;
    }
    return static_cast<qint64>(waiting / 1000);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    dlgqt::ConfigureApplication(application);
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 1024 * 1024;
    const std::string baud = argc > 2 ? argv[2] : "230400";

    ResetProgramState();
    PortsFolder folder;
    const auto image = folder.WriteFile("firmware.bin", VariedBytes(size));
    const auto received = folder.Path() / "received.bin";
    LoaderDevice loader(folder.Ports(), 7, received, {"--once", "--baud", baud});
    if (loader.Path().empty()) {
        std::fprintf(stderr, "pelmora-loader did not come up: %s\n", loader.Process().Stderr().c_str());
        return 1;
    }
    dlg::SetFileDialogRunner([&](const dlg::FileDialogRequest&) { return std::optional(image.string()); });

    std::vector<qint64> lateUs;  // per tick: how far past its 1 ms it came
    // The long ones: when (ms from Run), how late, and how much of it the
    // window thread spent running (busy) rather than waiting or preempted.
    struct Stall {
        qint64 atMs;
        qint64 lateUs;
        qint64 busyUs;
        qint64 queuedUs;
    };
    std::vector<Stall> stalls;
    QString finalStatus;
    double seconds = 0;
    RunProgram([&](CDownloadDlg& dlg) {
        ChooseLink(dlg, QStringLiteral("COM7"), QString::fromStdString(baud));
        ClickButton(dlg.m_appPage, IDC_BTN_APP);
        ClickTick(dlg);

        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        qint64 last = 0;
        qint64 lastCpu = ThreadCpuUs();
        const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        qint64 lastQueued = RunQueueWaitUs(schedstat);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            const qint64 cpu = ThreadCpuUs();
            const qint64 queued = RunQueueWaitUs(schedstat);
            const qint64 late = std::max<qint64>(0, now - last - 1000);
            lateUs.push_back(late);
            if (late > 8000) {
                stalls.push_back({now / 1000, late, cpu - lastCpu, queued - lastQueued});
            }
            last = now;
            lastCpu = cpu;
            lastQueued = queued;
        });
        QEventLoop loop;
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            const QString text = StatusText(dlg);
            if (g_nLiveWorkers.load() == 0 && (text.startsWith("APP DownLoad") || text.endsWith('!'))) {
                finalStatus = text;
                loop.quit();
            }
        });
        ClickButton(dlg.m_appPage, IDC_BTN_RUN);
        clock.start();
        tick.start(1);
        done.start(50);
        loop.exec();
        seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        tick.stop();
        ::close(schedstat);
    });

    const bool intact = loader.Process().Wait(30000) == 0 && FileContents(received) == FileContents(image);
    std::vector<qint64> sorted = lateUs;
    std::sort(sorted.begin(), sorted.end());
    const auto over = std::count_if(sorted.begin(), sorted.end(), [](qint64 us) { return us > 16000; });
    std::printf("%zu bytes at %s bit/s: \"%s\" in %.1f s, image %s\n", size, baud.c_str(),
                finalStatus.toStdString().c_str(), seconds, intact ? "intact" : "NOT intact");
    if (!sorted.empty()) {
        std::printf(
            "window thread, %zu ticks of 1 ms: lateness median %.2f ms, 99.9%% %.2f ms, worst %.2f ms; "
            "%td over 16 ms (%s, goal 16 ms)\n",
            sorted.size(), static_cast<double>(sorted[sorted.size() / 2]) / 1000.0,
            static_cast<double>(sorted[sorted.size() * 999 / 1000]) / 1000.0,
            static_cast<double>(sorted.back()) / 1000.0, over, sorted.back() <= 16000 ? "yes" : "no");
    }
    for (const Stall& stall : stalls) {
        std::printf(
            "  at %6.3f s: %5.2f ms late; the window thread ran %5.2f ms and waited %5.2f ms for a "
            "processor\n",
            static_cast<double>(stall.atMs) / 1000.0, static_cast<double>(stall.lateUs) / 1000.0,
            static_cast<double>(stall.busyUs) / 1000.0, static_cast<double>(stall.queuedUs) / 1000.0);
    }
    return intact && finalStatus == "APP DownLoad Success !" ? 0 : 1;
}
