#pragma once
// The editor's working state: what the bubbles command keeps of the render
// preparation and of the opened materials, the placements last loaded or
// saved, and the geometry of the item images drawn so far.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/materials.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn {

struct CutAsset {
    std::string name; // the cut ID
    // Absolute: the tools that read it may run in another folder.
    std::filesystem::path material;
    MaterialKind kind = MaterialKind::png;
    bool looped = false;
    // In output frames; only for a video whose length is known.
    std::optional<std::uint64_t> length;
    // A video's colours as the scaler reads them; empty for a still image.
    std::string color_matrix;
    std::string color_range;
    // The reader that ffmpeg is told to read the material with ("mov").
    std::string demuxer;
};

struct ItemImageKey {
    std::string id;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<Tail> tail;
    bool clipped = false;

    friend bool operator==(const ItemImageKey&, const ItemImageKey&) = default;
};

struct ItemImageKeyHash {
    std::size_t operator()(const ItemImageKey& key) const;
};

struct ItemImageInfo {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    friend bool operator==(const ItemImageInfo&, const ItemImageInfo&) = default;
};

// The geometry of a drawing, or the message of a failed one.
using ItemImageValue = std::variant<ItemImageInfo, std::string>;

// Only grows; holds a few numbers per key, never pixels. The lock is held
// for one lookup or one insert.
class ItemImageCache {
public:
    std::optional<ItemImageValue> find(const ItemImageKey& key) const;
    void insert(ItemImageKey key, ItemImageValue value);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<ItemImageKey, ItemImageValue, ItemImageKeyHash> entries_;
};

// The placements last loaded or saved, behind their own lock.
class SavedManual {
public:
    explicit SavedManual(Placements initial = {}) : placements_(std::move(initial)) {}
    Placements copy() const;
    void replace(Placements placements);
    // Runs `visit` on the placements while holding the lock.
    void with(const std::function<void(const Placements&)>& visit) const;

private:
    mutable std::mutex mutex_;
    Placements placements_;
};

struct EditorModel {
    Timeline timeline;
    FontFace font;
    RenderConfig render;
    std::filesystem::path folder; // the script folder
    std::vector<std::string> warnings;
    std::map<std::string, CutAsset> assets;
    SavedManual saved_manual;
    mutable ItemImageCache images; // filled by the read-only operations too
};

struct IndexedItem {
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool is_note = false;
};

// The lines, then every scene's stage directions; a repeated ID keeps the
// later entry.
std::map<std::string, IndexedItem> timeline_item_index(const Timeline& timeline);

} // namespace qrn
