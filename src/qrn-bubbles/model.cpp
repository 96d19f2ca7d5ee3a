#include "qrn-bubbles/model.hpp"

namespace qrn {

std::size_t ItemImageKeyHash::operator()(const ItemImageKey& key) const
{
    std::size_t h = std::hash<std::string>{}(key.id);
    const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(key.w);
    mix(key.h);
    mix(key.clipped ? 1 : 0);
    if (key.tail) {
        mix(static_cast<std::uint32_t>(key.tail->dx));
        mix(static_cast<std::uint32_t>(key.tail->dy));
    } else {
        mix(0xFFFF'FFFF'FFFFULL);
    }
    return h;
}

std::optional<ItemImageValue> ItemImageCache::find(const ItemImageKey& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void ItemImageCache::insert(ItemImageKey key, ItemImageValue value)
{
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::move(key), std::move(value));
}

std::size_t ItemImageCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Placements SavedManual::copy() const
{
    std::lock_guard lock(mutex_);
    return placements_;
}

void SavedManual::replace(Placements placements)
{
    std::lock_guard lock(mutex_);
    placements_ = std::move(placements);
}

void SavedManual::with(const std::function<void(const Placements&)>& visit) const
{
    std::lock_guard lock(mutex_);
    visit(placements_);
}

std::map<std::string, IndexedItem> timeline_item_index(const Timeline& timeline)
{
    std::map<std::string, IndexedItem> index;
    for (const auto& line : timeline.lines)
        index.insert_or_assign(line.id, IndexedItem{line.text, line.start_ms, line.end_ms, false});
    for (const auto& scene : timeline.scenes)
        for (const auto& note : scene.notes)
            index.insert_or_assign(note.id, IndexedItem{note.text, note.start_ms, note.end_ms, true});
    return index;
}

} // namespace qrn
