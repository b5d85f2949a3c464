#include <pthread.h>

#include <memory>

#include "../thread.h"

namespace plat {
namespace {

void* Trampoline(void* arg) {
    // The thread owns its procedure from here on.
    const std::unique_ptr<std::function<void()>> proc(static_cast<std::function<void()>*>(arg));
    (*proc)();
    return nullptr;
}

}  // namespace

bool StartDetachedThread(std::function<void()> proc) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(proc));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, Trampoline, owned.get()) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        static_cast<void>(owned.release());
    }
    return started;
}

}  // namespace plat
