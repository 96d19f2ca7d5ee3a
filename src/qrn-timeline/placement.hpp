#pragma once
// Time placement: the body of a parsed script laid on the sample axis of the
// build (48 kHz). Every dialogue line gets a start and an end, every
// #paragraph becomes a scene with its cuts and stage directions, every sound
// command an event. A pure computation: problems come back as warnings and
// errors, never as a failure. Also the conversions between milliseconds and
// samples that the whole tool uses.

#include "qrn-base/render_style.hpp"
#include "qrn-script/ids.hpp"
#include "qrn-script/script.hpp"
#include "qrn-timeline/visual_records.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace qrn {

inline constexpr std::int64_t samples_per_ms = 48;

// ms × 48 rounded half away from zero; NaN gives 0, values beyond the signed
// 64-bit range its nearest limit.
std::int64_t ms_to_samples(double ms);
// Starts: toward minus infinity. Ends and lengths: up.
std::int64_t samples_to_ms_floor(std::int64_t samples);
std::int64_t samples_to_ms_ceil(std::int64_t samples);

// Why a line has no usable take.
enum class TakeProblem { no_file, duplicate, unreadable, silent, bad_format, unmeasurable };

// The build's entry for one line: a usable take and its length in samples,
// or missing with its problem.
struct TakeSlot {
    bool missing = false;
    TakeProblem problem = TakeProblem::no_file; // meaningful when missing
    std::int64_t length = 0;
};

using TakeTable = std::unordered_map<LineId, TakeSlot>;

// One body item with the pause settings of its section.
struct FlatItem {
    const ScriptItem* item = nullptr;
    const PauseSettings* pauses = nullptr;
    std::size_t section = 0; // position of the section, from 0
};

// Every body item of every section, in script order. The sections must
// outlive the result.
std::vector<FlatItem> flatten_script_items(std::span<const SceneSection> sections);

// The take's own length (no value), or the placeholder length standing in
// for a take with this problem.
using TakeUse = std::optional<TakeProblem>;

struct PlacedLine {
    std::string cast; // the role name as written
    std::string text;
    LineId id;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t item_index = 0; // position of its entry in the flat items
    std::uint32_t scene = 0;      // number of the scene it was placed in
    TakeUse take;
};

struct PlacedCut {
    std::optional<std::int64_t> start; // absent only for the scene's automatic first cut
    std::optional<Visual> visual; // the cut's #visual merged
    std::uint32_t number = 0; // 1 for the automatic first cut; 0 when the #cut had none
};

struct PlacedNote {
    std::string text;
    std::int64_t start = 0;
    std::uint64_t cut_index = 0; // the scene's last cut when the note was read
    std::uint32_t number = 0;
};

struct PlacedScene {
    std::vector<PlacedCut> cuts; // never empty
    std::vector<PlacedNote> notes;
    std::optional<std::string> name;
    std::uint64_t index = 0; // position in `scenes` + 1
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint32_t number = 0; // 0 for a #paragraph without one and the implicit scene
    bool silent = false;      // no dialogue line
    std::optional<RenderStyle> style;
};

struct PlacedEvent {
    struct Se {
        std::string file;
        std::int64_t start = 0;
        double gain_db = 0.0;
    };
    struct BgmStart {
        std::string file;
        std::int64_t start = 0;
    };
    struct BgmStop {
        std::int64_t start = 0;
    };

    std::variant<Se, BgmStart, BgmStop> event;

    PlacedEvent(Se e) : event(std::move(e)) {}
    PlacedEvent(BgmStart e) : event(std::move(e)) {}
    PlacedEvent(BgmStop e) : event(e) {}

    std::int64_t start() const;
};

struct Placement {
    std::vector<PlacedLine> lines;   // script order
    std::vector<PlacedScene> scenes; // script order
    // Unanchored #se and the BGM commands in script order, then the anchored
    // #se in script order.
    std::vector<PlacedEvent> events;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::int64_t end = 0; // the running end after the last item

    // The greatest of `end`, every line end, every scene end, every event start.
    std::int64_t end_samples() const;
};

Placement place_audio_timeline(std::span<const FlatItem> items, const TakeTable& takes,
                               std::uint32_t placeholder_ms_per_char);

} // namespace qrn
