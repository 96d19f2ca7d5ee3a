#include "qrn-export/mix.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <new>
#include <set>

#include <fmt/format.h>

#include "qrn-audio/limiter.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/saturating.hpp"
#include "qrn-export/bgm.hpp"

namespace qrn {

namespace {

constexpr auto kLimit = static_cast<std::int64_t>(MAX_TRACK_SAMPLES);
using Track = std::vector<StereoFrame>;

std::uint64_t non_negative(std::int64_t position) { return position < 0 ? 0 : static_cast<std::uint64_t>(position); }

// Seconds to whole frames; negative and NaN give 0, huge values saturate.
std::uint64_t frames_of(double seconds) { return saturate_cast<std::uint64_t>(seconds * SAMPLE_RATE); }

// Every cue's file was loaded before the mix; a missing one is our own fault.
Result<SoundAsset*> asset_of(MixSounds& sounds, const std::string& file)
{
    SoundAsset* asset = sounds.find(file);
    if (asset == nullptr) return fail(ErrorKind::Internal, fmt::format("音声ファイルが読み込まれていません: {}", file));
    return asset;
}

Result<void> check_cue(const PlacedEvent& cue, MixSounds& sounds)
{
    const std::int64_t start = cue.start();
    if (start > kLimit)
        return fail(fmt::format("イベントの開始が上限（{} サンプル）を超えています: {}", MAX_TRACK_SAMPLES, start));
    const std::string* file = cue_sound_file(cue);
    if (file == nullptr) return {};
    auto asset = asset_of(sounds, *file);
    if (!asset) return fail(std::move(asset.error()));
    // An unreadable file is dealt with when it is loaded.
    const auto& length = (*asset)->length_48k;
    if (!length) return {};
    if (*length > MAX_TRACK_SAMPLES) return fail(fmt::format("音声ファイルが長すぎます（上限 1 時間）: {}", *file));
    if (std::holds_alternative<PlacedEvent::Se>(cue.event) && add_saturating(non_negative(start), *length) > MAX_TRACK_SAMPLES)
        return fail(fmt::format("SE の終わりが上限（1 時間）を超えます: {}", *file));
    return {};
}

// Everything is checked before any decoded file is used; the files' lengths
// come from their headers.
Result<void> check_input(MixInput& in)
{
    if (!std::isfinite(in.master_ceiling_db) || in.master_ceiling_db > 0.0)
        return fail(fmt::format("マスターの天井が不正です（有限で 0dB 以下が必要）: {}",
                                format_number(in.master_ceiling_db)));
    if (in.end > kLimit) return fail(fmt::format("配置の終わりが上限を超えています: {}", in.end));
    for (const MixLine& line : in.lines)
        if (line.start > kLimit || add_saturating(non_negative(line.start), line.frames.size()) > MAX_TRACK_SAMPLES)
            return fail(fmt::format("台詞の配置が上限（{} サンプル）を超えています", MAX_TRACK_SAMPLES));
    for (const PlacedEvent& cue : in.events)
        if (auto ok = check_cue(cue, in.sounds); !ok) return ok;
    for (const MixLine& line : in.lines) {
        const bool finite = std::all_of(line.frames.begin(), line.frames.end(), [](const StereoFrame& f) {
            return std::isfinite(f.left) && std::isfinite(f.right);
        });
        if (!finite) return fail(fmt::format("台詞の音声に NaN/無限大が含まれています（開始サンプル {}）", line.start));
    }
    return {};
}

// A file's frames, or the reason they are missing. Running out of memory
// while decoding ends the mix; any other failure is the file's own.
Result<Track*> frames_of_file(MixSounds& sounds, const std::string& file)
{
    auto asset = asset_of(sounds, file);
    if (!asset) return fail(std::move(asset.error()));
    auto& frames = (*asset)->frames;
    if (!frames) return fail(frames.error());
    return &*frames;
}

// One SE cue: its file's frames (shared by every cue naming the file), its
// start and its gain.
struct LoadedSe {
    Track* frames;
    std::uint64_t start;
    float gain;
};

struct Loaded {
    std::vector<LoadedSe> se;
    std::map<std::string, Track*> bgm;
};

// Every SE cue in order, warned about once per cue when its file is
// unreadable; then every distinct BGM file, warned about once.
Result<Loaded> load_cues(std::span<const PlacedEvent> cues, MixSounds& sounds, std::vector<std::string>& warnings)
{
    Loaded loaded;
    for (const PlacedEvent& cue : cues) {
        const auto* se = std::get_if<PlacedEvent::Se>(&cue.event);
        if (se == nullptr) continue;
        auto frames = frames_of_file(sounds, se->file);
        if (!frames) {
            if (frames.error().kind() == ErrorKind::Internal) return fail(std::move(frames.error()));
            warnings.push_back(fmt::format("SE を読めません（無視します）: {}: {}", se->file, frames.error().to_string()));
            continue;
        }
        const float gain = std::pow(10.0f, static_cast<float>(se->gain_db) / 20.0f);
        loaded.se.push_back({*frames, non_negative(se->start), gain});
    }
    std::set<std::string> failed;
    for (const PlacedEvent& cue : cues) {
        const auto* start = std::get_if<PlacedEvent::BgmStart>(&cue.event);
        if (start == nullptr || failed.contains(start->file) || loaded.bgm.contains(start->file)) continue;
        auto frames = frames_of_file(sounds, start->file);
        if (!frames) {
            if (frames.error().kind() == ErrorKind::Internal) return fail(std::move(frames.error()));
            warnings.push_back(
                fmt::format("BGM を読めません（無視します）: {}: {}", start->file, frames.error().to_string()));
            failed.insert(start->file);
            continue;
        }
        loaded.bgm.emplace(start->file, *frames);
    }
    return loaded;
}

// Frees each file's frames after the last laying that needs them.
class Releases {
public:
    void need(Track* frames) { ++uses_[frames]; }
    void done(Track* frames)
    {
        if (--uses_[frames] == 0) Track().swap(*frames);
    }
    // Frames no laying needs at all go at once.
    void drop_unused(MixSounds& sounds)
    {
        for (auto& [file, asset] : sounds.files)
            if (asset.frames && !uses_.contains(&*asset.frames)) Track().swap(*asset.frames);
    }

private:
    std::map<Track*, std::size_t> uses_;
};

// Each line is freed as soon as it is laid.
Track lay_dialogue(std::vector<MixLine>& lines, std::uint64_t length)
{
    Track track(length, StereoFrame{0.0f, 0.0f});
    for (MixLine& line : lines) {
        const std::uint64_t start = non_negative(line.start);
        for (std::size_t k = 0; k < line.frames.size() && start + k < length; ++k) {
            track[start + k].left += line.frames[k].left;
            track[start + k].right += line.frames[k].right;
        }
        Track().swap(line.frames);
    }
    return track;
}

// One SE cue: its file's last F frames fade from full level towards 0
// (frame n - F + k at 1 - k/F), then the cue's gain.
void lay_se_cue(const LoadedSe& se, double fade_out_s, Track& track)
{
    const Track& frames = *se.frames;
    const std::uint64_t length = track.size();
    const std::size_t n = frames.size();
    const std::size_t fade = std::min<std::uint64_t>(n, frames_of(fade_out_s));
    const std::size_t fade_from = n - fade;
    for (std::size_t k = 0; k < n && se.start + k < length; ++k) {
        StereoFrame f = frames[k];
        if (k >= fade_from) {
            const float w = 1.0f - static_cast<float>(k - fade_from) / static_cast<float>(fade);
            f.left *= w;
            f.right *= w;
        }
        track[se.start + k].left += f.left * se.gain;
        track[se.start + k].right += f.right * se.gain;
    }
}

Track lay_se(std::span<const LoadedSe> loaded, double fade_out_s, std::uint64_t length, Releases& releases)
{
    Track track(length, StereoFrame{0.0f, 0.0f});
    for (const LoadedSe& se : loaded) {
        lay_se_cue(se, fade_out_s, track);
        releases.done(se.frames);
    }
    return track;
}

// One stretch, its file looped from its first frame, faded in and out.
void lay_bgm_play(const BgmPlay& play, const Track& file, Track& track)
{
    const std::uint64_t length = track.size();
    const std::uint64_t start = frames_of(play.start_s);
    if (start >= length || file.empty()) return;
    const std::uint64_t count = std::min(length - start, frames_of(play.dur_s));
    const std::uint64_t fade_in = std::min(count, frames_of(play.fade_in_s));
    const std::uint64_t fade_out = std::min(count, frames_of(play.fade_out_s));
    const std::uint64_t fade_out_from = count - fade_out;
    std::size_t source = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        StereoFrame f = file[source];
        if (++source == file.size()) source = 0;
        if (k < fade_in) {
            const float w = static_cast<float>(k) / static_cast<float>(fade_in);
            f.left *= w;
            f.right *= w;
        }
        if (k >= fade_out_from) {
            const float w = 1.0f - static_cast<float>(k - fade_out_from) / static_cast<float>(fade_out);
            f.left *= w;
            f.right *= w;
        }
        track[start + k].left += f.left * BGM_GAIN;
        track[start + k].right += f.right * BGM_GAIN;
    }
}

Track lay_bgm(std::span<const BgmPlay> plays, const std::map<std::string, Track*>& files, std::uint64_t length,
              Releases& releases)
{
    Track track(length, StereoFrame{0.0f, 0.0f});
    for (const BgmPlay& play : plays) {
        const auto it = files.find(play.file);
        if (it == files.end()) continue;
        lay_bgm_play(play, *it->second, track);
        releases.done(it->second);
    }
    return track;
}

constexpr auto PARALLEL = std::launch::async | std::launch::deferred;

// Frame by frame, so the parts can be summed side by side.
void sum_master_in_parts(MixedTracks& out)
{
    constexpr std::size_t parts = 4;
    const std::size_t n = out.master.size();
    std::vector<std::future<void>> sums;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t from = n * p / parts;
        const std::size_t to = n * (p + 1) / parts;
        const auto part = [from, to](std::span<const StereoFrame> t) { return t.subspan(from, to - from); };
        sums.push_back(std::async(PARALLEL, [&out, part, from, to] {
            sum_master_tracks(part(out.dialogue), part(out.bgm), part(out.se),
                              std::span(out.master).subspan(from, to - from));
        }));
    }
    for (auto& sum : sums) sum.get();
}

Result<MixedTracks> mix(MixInput& in)
{
    if (auto ok = check_input(in); !ok) return fail(ok.error());
    MixedTracks out;
    auto loaded = load_cues(in.events, in.sounds, out.warnings);
    if (!loaded) return fail(std::move(loaded.error()));

    std::uint64_t timeline_end = non_negative(in.end);
    for (const MixLine& line : in.lines)
        timeline_end = std::max(timeline_end, add_saturating(non_negative(line.start), line.frames.size()));
    const auto length_of = [&](const std::string& file) {
        const SoundAsset* asset = in.sounds.find(file);
        return asset != nullptr ? asset->seconds : std::nullopt;
    };
    const std::vector<BgmPlay> plays = plan_bgm_segments(
        in.events, static_cast<double>(timeline_end) / SAMPLE_RATE, in.bgm.crossfade_s, length_of);
    // Stretches whose file failed still count: the tracks hold silence there.
    std::uint64_t length = timeline_end;
    for (const BgmPlay& play : plays) length = std::max(length, frames_of(play.start_s + play.dur_s));
    for (const LoadedSe& s : loaded->se) length = std::max(length, add_saturating(s.start, s.frames->size()));
    if (length > MAX_TRACK_SAMPLES)
        return fail(fmt::format("音声が長すぎます: {} サンプル（上限 {}）", length, MAX_TRACK_SAMPLES));

    Releases releases;
    for (const LoadedSe& se : loaded->se) releases.need(se.frames);
    for (const BgmPlay& play : plays)
        if (const auto it = loaded->bgm.find(play.file); it != loaded->bgm.end()) releases.need(it->second);
    releases.drop_unused(in.sounds);

    // Each source is freed once laid, so that the four tracks are about all
    // that is held at the end. The dialogue is laid beside the SE and BGM
    // (which share the release counts): the tracks are independent and each
    // is summed in the same order as alone.
    // Without a thread to spare a task runs at get(), with the same result.
    auto dialogue = std::async(PARALLEL, [&] { return lay_dialogue(in.lines, length); });
    auto master = std::async(PARALLEL, [length] { return Track(length); });
    out.se = lay_se(loaded->se, in.bgm.se_fade_out_s, length, releases);
    out.bgm = lay_bgm(plays, loaded->bgm, length, releases);
    out.dialogue = dialogue.get();
    in.lines.clear();
    out.master = master.get();
    sum_master_in_parts(out);
    limit_stereo(out.master, in.master_ceiling_db);
    return out;
}

} // namespace

void sum_master_tracks(std::span<const StereoFrame> dialogue, std::span<const StereoFrame> bgm,
                       std::span<const StereoFrame> se, std::span<StereoFrame> master)
{
    for (std::size_t i = 0; i < master.size(); ++i) {
        master[i].left = (dialogue[i].left + bgm[i].left) + se[i].left;
        master[i].right = (dialogue[i].right + bgm[i].right) + se[i].right;
    }
}

Result<MixedTracks> mix_tracks(MixInput input)
{
    try {
        return mix(input);
    } catch (const std::bad_alloc&) {
        return fail("メモリが足りません");
    }
}

} // namespace qrn
