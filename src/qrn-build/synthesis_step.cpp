#include "qrn-build/synthesis_step.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace qrn {

bool needs_synthesis(std::span<const IdLine> lines)
{
    return std::ranges::any_of(lines, [](const IdLine& l) { return l.line->synth.has_value(); });
}

Result<SynthesisOutcome> run_synthesis_step(const SynthesisRequest& request, Reporter& log)
{
    SynthesisOutcome outcome;
    // A voice=rec line of such a role asks for its recording.
    for (const IdLine& l : request.lines)
        if (l.line->synth && !l.line->voice_rec) outcome.failed.insert(l.id);
    if (!outcome.failed.empty())
        log.warn(fmt::format("音声合成はこのビルドではまだ使えません。合成役の台詞 {} 行は仮の無音になります",
                             outcome.failed.size()));
    return outcome;
}

} // namespace qrn
