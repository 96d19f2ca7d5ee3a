#pragma once
// The sound files a placement's cues name, each opened and decoded once
// before the mix, so that the mixer itself reads no file.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "qrn-audio/sound_asset.hpp"
#include "qrn-timeline/placement.hpp"

namespace qrn {

struct MixSounds {
    // By the file text of the cues.
    std::map<std::string, SoundAsset, std::less<>> files;

    const SoundAsset* find(std::string_view file) const;
    SoundAsset* find(std::string_view file);
};

// The file an SE or BGM start cue plays; none for a stop.
const std::string* cue_sound_file(const PlacedEvent& cue);

// Loads every distinct file of the SE and BGM start cues once. A file whose
// header alone already carries one of its cues past MAX_TRACK_SAMPLES is not
// decoded: the mix refuses it before it would be used.
MixSounds load_mix_sounds(std::span<const PlacedEvent> cues);

} // namespace qrn
