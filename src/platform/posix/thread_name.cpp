#include "platform/thread_name.hpp"

#include <string>

#include <pthread.h>

namespace qrn::platform {

void name_current_thread(std::string_view name)
{
    // Linux takes 15 bytes and the terminating NUL.
    const std::string cut(name.substr(0, 15));
    (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

} // namespace qrn::platform
