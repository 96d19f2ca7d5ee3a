#pragma once
// One interface for every speech engine, the request for one line, and the
// registry that holds the engines of one synthesis step under fixed names.
// Calls block until they are done; the step makes them one after another.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-script/script.hpp"

namespace qrn {

// A role's parameters by name; an engine applies one only to a key that its
// own query or settings already have.
using SynthParams = std::map<std::string, ParamValue>;

struct SynthRequest {
    std::string speaker_name;
    std::string style;    // VOICEVOX-style engines only
    std::string language; // XTTS only
    SynthParams params;

    friend bool operator==(const SynthRequest&, const SynthRequest&) = default;
};

class Engine {
public:
    virtual ~Engine() = default;

    // Reaches or starts the engine and loads its speakers; once per step,
    // before any synthesis.
    virtual Result<void> ensure_ready() = 0;
    // Writes the engine's audio bytes for the text to a new file `out_path`
    // (nothing may have its name yet), creating missing folders; the bytes
    // are not checked here.
    virtual Result<void> synthesize(std::string_view text, const SynthRequest& request,
                                    const std::filesystem::path& out_path) = 0;
    // From the speaker cache, never waiting for it.
    virtual bool has_speaker(std::string_view speaker_name) = 0;
    // Whether the engine has the request's speaker and style; engines
    // without styles accept any.
    virtual Result<void> validate_style(const SynthRequest& request);
    // Gives up this run's hold on the engine process; it may end a process
    // that this run started.
    virtual void release() = 0;

protected:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

class EngineRegistry {
public:
    EngineRegistry() = default;
    EngineRegistry(EngineRegistry&& other) noexcept;
    EngineRegistry& operator=(EngineRegistry&& other) noexcept;
    EngineRegistry(const EngineRegistry&) = delete;
    EngineRegistry& operator=(const EngineRegistry&) = delete;
    // Shuts down.
    ~EngineRegistry();

    // An engine already under that name is dropped.
    void register_engine(std::string name, std::shared_ptr<Engine> engine);
    // The engine under exactly that name (byte for byte), or null.
    std::shared_ptr<Engine> get(std::string_view name) const;
    // The named engine's operation; "engine '{}' not registered" without one.
    Result<void> synthesize(std::string_view name, std::string_view text, const SynthRequest& request,
                            const std::filesystem::path& out_path) const;
    Result<void> validate_style(std::string_view name, const SynthRequest& request) const;

    // For each engine: the INFO line "[{name}] エンジンを停止します。", then
    // its release. The registry is empty afterwards.
    void shut_down();

    std::vector<std::string> names() const;

private:
    Result<std::shared_ptr<Engine>> find(std::string_view name) const;

    std::map<std::string, std::shared_ptr<Engine>, std::less<>> engines_;
};

} // namespace qrn
