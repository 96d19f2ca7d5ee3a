#include "qrn-engines/engine.hpp"

#include <utility>

#include <fmt/format.h>

#include "qrn-base/log_events.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {

Result<void> Engine::validate_style(const SynthRequest&) { return {}; }

EngineRegistry::EngineRegistry(EngineRegistry&& other) noexcept : engines_(std::exchange(other.engines_, {})) {}

EngineRegistry& EngineRegistry::operator=(EngineRegistry&& other) noexcept
{
    if (this != &other) {
        shut_down();
        engines_ = std::exchange(other.engines_, {});
    }
    return *this;
}

EngineRegistry::~EngineRegistry() { shut_down(); }

void EngineRegistry::register_engine(std::string name, std::shared_ptr<Engine> engine)
{
    engines_.insert_or_assign(std::move(name), std::move(engine));
}

std::shared_ptr<Engine> EngineRegistry::get(std::string_view name) const
{
    const auto found = engines_.find(name);
    return found == engines_.end() ? nullptr : found->second;
}

Result<std::shared_ptr<Engine>> EngineRegistry::find(std::string_view name) const
{
    auto engine = get(name);
    if (engine == nullptr) return fail(ErrorKind::NotFound, fmt::format("engine '{}' not registered", name));
    return engine;
}

Result<void> EngineRegistry::synthesize(std::string_view name, std::string_view text, const SynthRequest& request,
                                        const std::filesystem::path& out_path) const
{
    auto engine = find(name);
    if (!engine) return fail(std::move(engine.error()));
    return (*engine)->synthesize(text, request, out_path);
}

Result<void> EngineRegistry::validate_style(std::string_view name, const SynthRequest& request) const
{
    auto engine = find(name);
    if (!engine) return fail(std::move(engine.error()));
    return (*engine)->validate_style(request);
}

void EngineRegistry::shut_down()
{
    auto engines = std::exchange(engines_, {});
    for (const auto& [name, engine] : engines) {
        log::emitf(log::Level::Info, engine_log::engine, "[{}] エンジンを停止します。", name);
        if (engine != nullptr) engine->release();
    }
}

std::vector<std::string> EngineRegistry::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : engines_) names.push_back(entry.first);
    return names;
}

} // namespace qrn
