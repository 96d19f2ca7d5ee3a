#pragma once
// Where every shown item stands on the screen, for the whole timeline at
// once. Hand-placed boxes keep their place (grown when their text needs
// more room, cut to the screen when larger than it); the other bubbles and
// notes are placed along the top edge so that boxes shown at the same time
// keep apart; subtitles get a band near the bottom, stacked upwards when
// several are shown together. Screen pixels and timeline milliseconds
// throughout. Nothing is kept between calls: the editor lays out again on
// every request with its current hand placements.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/font.hpp"

namespace qrn {

// A subtitle that cannot be shown properly.
struct SubtitleProblem {
    enum class Kind { TooManyLines, DoesNotFit };
    Kind kind = Kind::DoesNotFit;
    std::uint64_t lines = 0; // the line count of TooManyLines
    std::string id;
    std::string text;
    std::optional<std::string> speaker;

    friend bool operator==(const SubtitleProblem&, const SubtitleProblem&) = default;
};

struct SceneLayout {
    // In the order the subtitles are laid out.
    std::vector<SubtitleProblem> problems;
    // The box of every bubble, note and subtitle band laid out. A subtitle's
    // box is its band without the label above it.
    Placements boxes;
    // Bubbles and notes whose box was cut to the screen, smaller than their
    // text needs; they are drawn without the fit check.
    std::set<std::string> clipped;
};

// Hand boxes are kept, grown or cut with a warning each; subtitle problems
// go to `problems`. Warnings are appended in the order they arise.
SceneLayout layout_scene(const std::vector<DisplayItem>& items, const Placements& hand, const RenderConfig& render,
                         const FontFace& font, std::vector<std::string>& warnings);

// One bubble or note to stand on the screen.
struct BoxRequest {
    std::string id;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::uint64_t order = 0;
    std::uint32_t width = 0; // the size its box has or needs
    std::uint32_t height = 0;
    bool is_note = false;
};

struct PlacedBoxes {
    Placements boxes; // the boxes placed here, not the hand boxes
    std::vector<std::string> warnings;
};

struct PlacementArea {
    std::uint32_t width = 0; // the screen
    std::uint32_t height = 0;
    std::uint32_t margin = 0;
    std::uint32_t gap = 0;
    std::uint32_t tail_length = 0;
};

// Places the requests without a hand box: notes in the top-right corner,
// bubbles along the top edge from the right, each keeping `gap` from every
// box shown at the same time, with a tail pointing down.
PlacedBoxes place_boxes(const std::vector<BoxRequest>& requests, const Placements& hand_boxes,
                        const PlacementArea& area);

// The requests of bubbles without a hand box.
std::vector<const BoxRequest*> boxes_to_place(const std::vector<BoxRequest>& requests, const Placements& hand_boxes);

} // namespace qrn
