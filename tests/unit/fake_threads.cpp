// Native stand-ins for the platform's threads: a std::thread each, which a
// join or a detach deletes, so a handle used after either shows up under ASan.
#include <thread>

#include "platform/platform.h"

namespace slidebridge::platform {

std::expected<thread_handle, std::string> start_thread(thread_body body, void* argument) {
    return new std::thread(body, argument);
}

void detach_thread(thread_handle thread) {
    auto* t = static_cast<std::thread*>(thread);
    t->detach();
    delete t;
}

std::expected<void, std::string> join_thread(thread_handle thread) {
    auto* t = static_cast<std::thread*>(thread);
    t->join();
    delete t;
    return {};
}

}  // namespace slidebridge::platform
