#include "demo_project.hpp"
#include "../../support/built_paths.hpp"

namespace qrn::testing {

namespace fs = std::filesystem;

void copy_demo(const fs::path& folder)
{
    // Entry by entry: fs::copy takes two folders of one drive for the same
    // one, the runtime's file identities being the same for all.
    const fs::path example = built_path(built::source_dir) / "examples" / "demo";
    fs::create_directories(folder);
    for (const auto& entry : fs::recursive_directory_iterator(example)) {
        const fs::path target = folder / fs::relative(entry.path(), example);
        if (entry.is_directory()) fs::create_directory(target);
        else fs::copy_file(entry.path(), target);
    }
}

std::string prepare_demo(const fs::path& folder)
{
    copy_demo(folder);
    const ProgramRun numbered = quorvane({"number", "台本.txt"}, folder);
    if (numbered.exit_code != 0) return "number: " + numbered.err;
    const ProgramRun takes = run_program(built_path(built::demo_takes), {"台本.txt", "voices"}, folder);
    if (takes.exit_code != 0) return "demo_takes: " + takes.err;
    return {};
}

std::vector<fs::path> fcpxml_sources(std::string_view text)
{
    std::vector<fs::path> sources;
    for (const std::string& source : fcpxml_source_texts(text))
        sources.push_back(built_path(source.starts_with('/') ? source.substr(1) : "//" + source));
    return sources;
}

} // namespace qrn::testing
