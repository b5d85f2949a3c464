#include <pthread.h>

#include "../thread.h"

namespace plat {
namespace {

void* Trampoline(void* arg) {
    // The function pointer travels through the thread argument.
    auto* proc = reinterpret_cast<void (*)()>(arg);
    proc();
    return nullptr;
}

}  // namespace

bool StartDetachedThread(void (*proc)()) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, Trampoline, reinterpret_cast<void*>(proc)) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

}  // namespace plat
