#pragma once
// Readable failures for the records of the scene tests.

#include <ostream>

#include "qrn-render/display_items.hpp"
#include "qrn-render/scene_layout.hpp"

namespace qrn {

inline void PrintTo(const Tail& tail, std::ostream* out) { *out << "tail(" << tail.dx << ", " << tail.dy << ")"; }

inline void PrintTo(const Placed& p, std::ostream* out)
{
    *out << name_of(p.kind) << " " << p.x << "," << p.y << " " << p.w << "x" << p.h;
    if (p.tail) *out << " tail(" << p.tail->dx << ", " << p.tail->dy << ")";
    if (p.start_offset_ms != 0 || p.end_offset_ms != 0)
        *out << " offsets " << p.start_offset_ms << "/" << p.end_offset_ms;
}

inline void PrintTo(const ShownWindow& w, std::ostream* out) { *out << "[" << w.start_ms << ", " << w.end_ms << ")"; }

inline void PrintTo(const DisplayItem& item, std::ostream* out)
{
    *out << item.id << " [" << item.start_ms << ", " << item.end_ms << ") order " << item.order
         << (item.is_note ? " note" : " line") << " speaker " << item.speaker.value_or("-") << " style "
         << (item.style ? name_of(*item.style) : "-") << " \"" << item.text << "\"";
}

inline void PrintTo(const SubtitleProblem& p, std::ostream* out)
{
    *out << (p.kind == SubtitleProblem::Kind::TooManyLines ? "TooManyLines(" + std::to_string(p.lines) + ")"
                                                             : std::string("DoesNotFit"))
         << " " << p.id;
}

} // namespace qrn
