#include "qrn-export/fcpxml.hpp"

#include "platform/file_url.hpp"
#include "platform/fs.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/saturating.hpp"
#include "qrn-base/text.hpp"
#include "qrn-export/script_page.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace qrn {

namespace {

// 48 kHz frames in units of 1/30000 s, rounded up, never overflowing.
std::int64_t fcp_duration(std::int64_t frames)
{
    const std::int64_t scaled = mul_saturating(std::max<std::int64_t>(frames, 0), 5);
    return scaled / 8 + (scaled % 8 != 0 ? 1 : 0);
}

std::string canonical_text(const std::filesystem::path& file)
{
    return path_to_utf8(platform::real_path(file).value_or(file));
}

std::string file_name_text(const std::filesystem::path& file)
{
    return to_utf8_lossy(final_name(file).value_or(std::string()));
}

} // namespace

// The attribute escapes are exactly those of the script page.
std::string escape_xml(std::string_view text) { return escape_html(text); }

std::string file_url(std::string_view path_text)
{
    std::string text = strip_verbatim_prefix(path_text);
    std::ranges::replace(text, '\\', '/');
    return platform::file_url_of_text(text);
}

std::string write_fcpxml(std::string_view project_name, std::int64_t duration, std::span<const FcpxmlTrack> tracks,
                         bool ntsc_2997)
{
    const std::int64_t d = fcp_duration(duration);
    std::string assets;
    std::string clips;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::size_t n = i + 1;
        const FcpxmlTrack& track = tracks[i];
        assets += fmt::format("        <asset id=\"a{}\" name=\"{}\" src=\"{}\" start=\"0s\" duration=\"{}/30000s\" "
                              "hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\"/>\n",
                              n, escape_xml(file_name_text(track.file)),
                              escape_xml(file_url(canonical_text(track.file))), d);
        clips += fmt::format("                            <asset-clip ref=\"a{}\" lane=\"{}\" offset=\"0s\" "
                             "name=\"{}\" duration=\"{}/30000s\"/>\n",
                             n, n, escape_xml(track.name), d);
    }
    const std::string_view format_name = ntsc_2997 ? "FFVideoFormat1080p2997" : "FFVideoFormat1080p30";
    const std::string_view frame_duration = ntsc_2997 ? "1001/30000s" : "1000/30000s";
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE fcpxml>\n"
                       "<fcpxml version=\"1.8\">\n"
                       "    <resources>\n"
                       "        <format id=\"r1\" name=\"{}\" frameDuration=\"{}\"/>\n"
                       "{}"
                       "    </resources>\n"
                       "    <library>\n"
                       "        <event name=\"Quorvane\">\n"
                       "            <project name=\"{}\">\n"
                       "                <sequence format=\"r1\" duration=\"{}/30000s\">\n"
                       "                    <spine>\n"
                       "                        <gap name=\"Gap\" offset=\"0s\" duration=\"{}/30000s\">\n"
                       "{}"
                       "                        </gap>\n"
                       "                    </spine>\n"
                       "                </sequence>\n"
                       "            </project>\n"
                       "        </event>\n"
                       "    </library>\n"
                       "</fcpxml>\n",
                       format_name, frame_duration, assets, escape_xml(project_name), d, d, clips);
}

} // namespace qrn
