/*
 * Turns the overlay states of every cut into PNG files. assign_overlay_files gives each distinct
 * list of item IDs a file name and records, per cut, which file applies from which offset.
 * render_overlay_pngs then draws each needed item once in parallel, and afterwards composes and
 * writes every file from those shared item images. Composing must wait for drawing because each
 * file reads the drawn images by index.
 */
#include "qrn-video/overlay_images.hpp"

#include "qrn-render/item_image.hpp"
#include "qrn-render/overlay.hpp"
#include "qrn-render/png.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-video/work_files.hpp"

#include <map>

#include <fmt/format.h>

namespace qrn {

namespace {

constexpr const char* EMPTY_FILE = "ov_empty.png";

// What one item is drawn from.
struct ItemSource {
    // These point into the OverlaySources given to needed_items and are valid only while those
    // sources live.
    const DisplayItem* item = nullptr;
    const Placed* box = nullptr;
    bool clipped = false;
};

// Every item the files need, once each, in ascending ID order.
Result<std::map<std::string, ItemSource>> needed_items(const OverlayAssignment& assignment,
                                                       const OverlaySources& sources)
{
    std::map<std::string, const DisplayItem*> by_id;
    // If an ID repeats among the items, the last item with that ID is the one drawn.
    for (const DisplayItem& item : sources.items) by_id.insert_or_assign(item.id, &item);
    std::map<std::string, ItemSource> needed;
    for (const auto& [ids, file] : assignment.files) {
        for (const std::string& id : ids) {
            // An ID shared by several lists is looked up and drawn only once.
            if (needed.contains(id)) continue;
            const auto item = by_id.find(id);
            const auto box = sources.placed.find(id);
            // An ID without both an item and a box ends the render before anything is drawn.
            if (item == by_id.end() || box == sources.placed.end())
                return fail(ErrorKind::Internal, fmt::format("内部の誤り: {} の表示項目か枠がありません", id));
            needed.emplace(id, ItemSource{item->second, &box->second, sources.clipped.contains(id)});
        }
    }
    return needed;
}

} // namespace

OverlayAssignment assign_overlay_files(std::span<const CutFrames> cuts)
{
    OverlayAssignment assignment;
    // Only new non-empty lists take a number. For example, the lists [a], [], [a,b], [a] get
    // ov_0001, ov_empty, ov_0002 and ov_0001 again.
    std::size_t counter = 1;
    for (const CutFrames& cut : cuts) {
        std::vector<OverlayStill> stills;
        stills.reserve(cut.states.size());
        for (const OverlayState& state : cut.states) {
            auto found = assignment.files.find(state.names);
            if (found == assignment.files.end()) {
                std::string name = state.names.empty() ? EMPTY_FILE : fmt::format("ov_{:04}.png", counter++);
                found = assignment.files.emplace(state.names, std::move(name)).first;
            }
            stills.push_back({state.offset, found->second});
        }
        assignment.per_cut.push_back(std::move(stills));
    }
    return assignment;
}

Result<void> render_overlay_pngs(const platform::Folder& folder, const OverlayAssignment& assignment,
                                 const OverlaySources& sources, std::uint32_t threads)
{
    auto needed = needed_items(assignment, sources);
    if (!needed) return fail(std::move(needed.error()));
    std::vector<const std::string*> ids;
    std::vector<const ItemSource*> drawn_from;
    // ids and drawn_from run in parallel in the map's ascending ID order, so task index i names
    // the same item in both and in `images`.
    for (const auto& [id, source] : *needed) {
        ids.push_back(&id);
        drawn_from.push_back(&source);
    }

    // All item images first, each drawn once.
    std::vector<ItemImage> images(ids.size());
    auto drawn = run_ordered_tasks(ids.size(), threads, [&] {
        // make_worker runs once per thread, so each thread copies the font once with its own
        // shaper.
        return [&, font = sources.font.with_own_shaper()](std::size_t i) -> Result<void> {
            const ItemSource& source = *drawn_from[i];
            auto image = render_item_image(*source.item, *source.box, source.clipped, sources.render, font);
            if (!image) return fail(std::move(image.error()).context(*ids[i]));
            images[i] = std::move(*image);
            return {};
        };
    });
    // An item failure is reported before any file is composed or written.
    if (!drawn) return drawn;
    // The keys are views into `needed`, which outlives every use of this index.
    std::map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < ids.size(); ++i) index.emplace(*ids[i], i);

    std::vector<const std::pair<const std::vector<std::string>, std::string>*> files;
    for (const auto& entry : assignment.files) files.push_back(&entry);
    return run_ordered_tasks(files.size(), threads, [&] {
        return [&](std::size_t f) -> Result<void> {
            const auto& [list, name] = *files[f];
            std::vector<PlacedImage> parts;
            parts.reserve(list.size());
            // index.at always finds the ID, since needed_items entered every ID of every list.
            // Each part pairs the item's box with its drawn image, in the list's drawing order.
            for (const std::string& id : list) parts.push_back({drawn_from[index.at(id)]->box, &images[index.at(id)]});
            auto png = encode_png(overlay_frame_image(sources.render, parts));
            if (!png) return fail(std::move(png.error()).context(fmt::format("{} を PNG にできません", name)));
            return write_work_file(folder, name, *png);
        };
    });
}

} // namespace qrn
