#include "message_loop.h"

#include <QEventLoop>
#include <QTimer>

namespace dlg {

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) {
        return true;
    }
    // Nothing tells this thread when `done` turns true, so look every few
    // milliseconds. Input stays queued: the waiting window is going away.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

}  // namespace dlg
