#include "qrn-bubbles/responders.hpp"

#include <system_error>
#include <thread>

#include "platform/thread_name.hpp"

namespace qrn {

std::expected<void, ResponderStartFailure> start_responder(std::string name, const LiveResponders& live,
                                                           HttpRequestPtr request,
                                                           std::function<void(HttpRequestPtr)> work)
{
    auto slot = std::make_shared<HandOffSlot>(std::move(request));
    try {
        std::thread([slot, name = std::move(name), guard = LiveGuard(live), work = std::move(work)]() mutable {
            platform::name_current_thread(name);
            if (auto taken = slot->take()) work(std::move(taken));
            work = nullptr; // what the work holds goes before the counter drops
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(ResponderStartFailure{slot->take(), e.what()});
    }
    return {};
}

} // namespace qrn
