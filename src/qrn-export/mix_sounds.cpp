#include "qrn-export/mix_sounds.hpp"

#include <algorithm>
#include <cstdint>

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {

const SoundAsset* MixSounds::find(std::string_view file) const
{
    const auto it = files.find(file);
    return it == files.end() ? nullptr : &it->second;
}

SoundAsset* MixSounds::find(std::string_view file)
{
    const auto it = files.find(file);
    return it == files.end() ? nullptr : &it->second;
}

const std::string* cue_sound_file(const PlacedEvent& cue)
{
    if (const auto* se = std::get_if<PlacedEvent::Se>(&cue.event)) return &se->file;
    if (const auto* bgm = std::get_if<PlacedEvent::BgmStart>(&cue.event)) return &bgm->file;
    return nullptr;
}

MixSounds load_mix_sounds(std::span<const PlacedEvent> cues)
{
    // Per file, the longest it may be: an SE must end within the limit too.
    std::map<std::string, std::uint64_t, std::less<>> limits;
    for (const PlacedEvent& cue : cues) {
        const std::string* file = cue_sound_file(cue);
        if (file == nullptr) continue;
        std::uint64_t& limit = limits.try_emplace(*file, MAX_TRACK_SAMPLES).first->second;
        if (std::holds_alternative<PlacedEvent::Se>(cue.event)) {
            const std::uint64_t start = cue.start() < 0 ? 0 : static_cast<std::uint64_t>(cue.start());
            limit = std::min(limit, MAX_TRACK_SAMPLES - std::min(start, MAX_TRACK_SAMPLES));
        }
    }
    MixSounds sounds;
    for (const auto& [file, limit] : limits) sounds.files.emplace(file, load_sound_asset(path_from_utf8(file), limit));
    return sounds;
}

} // namespace qrn
