#include "download_job.h"

#include "download_sequence.h"
#include "job_flags.h"
#include "serial_link.h"

bool RunDownloadJob(IDownloadOwner* owner, const std::function<void()>& claimed) {
    if (g_bBusy.exchange(true)) {
        return false;
    }
    if (claimed) {
        claimed();
    }
    if (Handshake(owner) == 0) {
        DownloadApp(owner);
    }
    FinishPort();
    g_bBusy.store(false);
    return true;
}
