// Automatic placement of bubbles and notes along the top edge.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "qrn-render/pixels.hpp"

#include "qrn-render/scene_layout.hpp"

namespace qrn {

namespace {

// A box on the screen with its item's shown window.
struct Obstacle {
    // Box in screen pixels plus the item's time interval; conflicts treats the interval as
    // half-open, so an item ending exactly when another starts does not collide with it.
    std::int64_t x, y, w, h;
    std::int64_t start_ms, end_ms;
};

struct Size {
    std::int64_t width;
    std::int64_t height;
};

// Holds every box placed so far as an obstacle, so each placement sees the hand boxes and all
// earlier automatic ones; area_ is a reference, so a Placer must not outlive the PlacementArea it
// was built from.
class Placer {
public:
    Placer(const PlacementArea& area, std::vector<Obstacle> obstacles)
        : area_(area), m_(area.margin), g_(area.gap), obstacles_(std::move(obstacles))
    {
        // Largest box that fits inside the margins, kept at least 1 so a margin wider than half
        // the screen still leaves a usable size.
        max_width_ = std::max<std::int64_t>(std::int64_t{area.width} - 2 * m_, 1);
        max_height_ = std::max<std::int64_t>(std::int64_t{area.height} - 2 * m_, 1);
    }

    // In the top-right corner, on top of whatever is there.
    void place_note(const BoxRequest& request)
    {
        const Size size = fitted(request);
        const std::int64_t x = right_column(size);
        // add still records the note as an obstacle, so bubbles placed later move left of it while
        // it is shown.
        add(request, Placed{BubbleKind::note, clamp_to_i32(x), clamp_to_i32(m_), static_cast<std::uint32_t>(size.width),
                            static_cast<std::uint32_t>(size.height), std::nullopt, 0, 0});
    }

    // The first free column from the right, with its tail pointing down.
    void place_bubble(const BoxRequest& request)
    {
        const Size size = fitted(request);
        const auto x = free_column(request, size);
        // When no column is free the bubble still lands in the rightmost column, overlapping,
        // after a warning naming its ID.
        if (!x) out_.warnings.push_back(fmt::format("{} を重ならずに置けませんでした", request.id));
        add(request, Placed{BubbleKind::bubble, clamp_to_i32(x.value_or(right_column(size))), clamp_to_i32(m_),
                            static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                            downward_tail(size.height), 0, 0});
    }

    PlacedBoxes take() { return std::move(out_); }

private:
    // The request's size, cut to the largest box with a warning.
    Size fitted(const BoxRequest& request)
    {
        Size size{request.width, request.height};
        // Each side is cut separately, e.g. 2000x50 on a 1920-wide area with margin 20 becomes
        // 1880x50; one warning is added per request however many sides were cut.
        if (size.width > max_width_ || size.height > max_height_) {
            out_.warnings.push_back(fmt::format("{} の文字が多く、画面に収まりません", request.id));
            size.width = std::min(size.width, max_width_);
            size.height = std::min(size.height, max_height_);
        }
        return size;
    }

    // Leaves exactly the margin on the right; after fitted this is never left of the margin unless
    // the area is narrower than twice the margin.
    std::int64_t right_column(const Size& size) const { return std::int64_t{area_.width} - size.width - m_; }

    bool conflicts(const Obstacle& o, std::int64_t x, const Size& size, const BoxRequest& request) const
    {
        // Items not shown at the same time never conflict, whatever their position.
        if (!(request.start_ms < o.end_ms && o.start_ms < request.end_ms)) return false;
        // The obstacle is grown by the gap on every side and the candidate's top is fixed at the
        // margin; e.g. obstacle x 100 w 50, gap 10, width 40: any x from 51 to 159 conflicts,
        // while x 50 just keeps the gap.
        return x + size.width > o.x - g_ && o.x + o.w > x - g_ && m_ + size.height > o.y - g_ && o.y + o.h > m_ - g_;
    }

    bool is_free(std::int64_t x, const Size& size, const BoxRequest& request) const
    {
        return std::ranges::none_of(obstacles_, [&](const Obstacle& o) { return conflicts(o, x, size, request); });
    }

    // Columns from the right edge leftwards one step apart while they stay
    // inside the margin, then the margin itself.
    std::optional<std::int64_t> free_column(const BoxRequest& request, const Size& size) const
    {
        // A zero or negative gap still advances one pixel per try, so the loop ends.
        const std::int64_t step = std::max<std::int64_t>(g_, 1);
        std::optional<std::int64_t> last;
        for (std::int64_t x = right_column(size); x >= m_; x -= step) {
            if (is_free(x, size, request)) return x;
            last = x;
        }
        // Steps seldom land on the margin exactly, so the margin is tried once more unless the
        // last step was it; e.g. right column 1500, step 16, margin 20: the loop stops at 28, then
        // 20 is tried.
        if (last != m_ && is_free(m_, size, request)) return m_;
        return std::nullopt;
    }

    // Straight down by the tail length, or to the last pixel row when that
    // would leave the screen; none when even the box's centre is below it.
    std::optional<Tail> downward_tail(std::int64_t height) const
    {
        const std::int64_t half = height / 2;
        const std::int64_t screen = area_.height;
        // dy counts from the box centre at m_ + half; the first case puts the tip tail_length
        // below the bottom edge for an even height, e.g. height 100, margin 20, tail 40, screen
        // 1080: dy 90, tip at row 160.
        const std::int64_t dy = m_ + half + half + area_.tail_length < screen ? half + area_.tail_length
                                                                              : screen - 1 - m_ - half;
        if (dy < 0) return std::nullopt;
        return Tail{0, clamp_to_i32(dy)};
    }

    void add(const BoxRequest& request, const Placed& box)
    {
        // The obstacle keeps the request's own window, so the box only blocks items shown at the
        // same time.
        obstacles_.push_back({box.x, box.y, box.w, box.h, request.start_ms, request.end_ms});
        // A repeated ID replaces the earlier output box, but both boxes remain obstacles.
        out_.boxes.insert_or_assign(request.id, box);
    }

    const PlacementArea& area_;
    std::int64_t m_;
    std::int64_t g_;
    std::int64_t max_width_ = 1;
    std::int64_t max_height_ = 1;
    std::vector<Obstacle> obstacles_;
    PlacedBoxes out_;
};

} // namespace

// Pointers into requests, valid only while that vector lives unchanged; notes and IDs already
// placed by hand are left out.
std::vector<const BoxRequest*> boxes_to_place(const std::vector<BoxRequest>& requests, const Placements& hand_boxes)
{
    std::vector<const BoxRequest*> out;
    for (const auto& request : requests)
        if (!request.is_note && !hand_boxes.contains(request.id)) out.push_back(&request);
    return out;
}

PlacedBoxes place_boxes(const std::vector<BoxRequest>& requests, const Placements& hand_boxes,
                        const PlacementArea& area)
{
    // Hand boxes become obstacles only for IDs that appear in requests, each with that request's
    // time window; a placement with no matching request blocks nothing.
    std::vector<Obstacle> obstacles;
    for (const auto& request : requests) {
        const auto hand = hand_boxes.find(request.id);
        if (hand == hand_boxes.end()) continue;
        const Placed& box = hand->second;
        obstacles.push_back({box.x, box.y, box.w, box.h, request.start_ms, request.end_ms});
    }
    Placer placer(area, std::move(obstacles));
    // Notes go first, in request order, so every bubble avoids them.
    for (const auto& request : requests)
        if (request.is_note && !hand_boxes.contains(request.id)) placer.place_note(request);

    auto bubbles = boxes_to_place(requests, hand_boxes);
    // Earlier starts claim the right-hand columns first; ties go by order, and stable_sort keeps
    // request order where both match.
    std::ranges::stable_sort(bubbles, [](const BoxRequest* a, const BoxRequest* b) {
        return a->start_ms != b->start_ms ? a->start_ms < b->start_ms : a->order < b->order;
    });
    for (const BoxRequest* request : bubbles) placer.place_bubble(*request);
    return placer.take();
}

} // namespace qrn
