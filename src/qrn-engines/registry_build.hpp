#pragma once
// The engines of one synthesis step, made from the configuration: one shared
// HTTP client and the three engines under their fixed names. Nothing is
// requested or started here.

#include <optional>
#include <string>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-engines/discover.hpp"
#include "qrn-engines/engine.hpp"

namespace qrn {

// An engine and the executable it would start.
struct EngineInfo {
    std::string name;
    std::optional<std::string> exe;

    friend bool operator==(const EngineInfo&, const EngineInfo&) = default;
};

struct EngineSet {
    EngineRegistry registry;
    // voicevox, aivis, xtts: always this order.
    std::vector<EngineInfo> infos;
};

// "voicevox" and "aivis" (HttpEngine, executables found by discovery) and
// "xtts" (XttsEngine, executable as configured); start-up waits of the
// configured seconds, 60 where none is set. The client and the starts watch
// the program's stop request (platform/stop_request.hpp): a stop signal
// inside a stop scope ends the request or wait in flight as cancelled.
// Fails only when the HTTP client cannot be made: "HTTP クライアントを作成
// できません: {}".
Result<EngineSet> build_engine_registry(const EnginesConfig& config, const DiscoveryProbe& probe = system_probe());

} // namespace qrn
