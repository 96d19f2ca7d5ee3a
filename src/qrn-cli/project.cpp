#include "qrn-cli/project.hpp"

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"

namespace qrn {

namespace fs = std::filesystem;

std::optional<LoggedRun> open_project(const fs::path& script, const std::optional<fs::path>& config_path,
                                      std::string_view command, std::string_view closing)
{
    auto checked = check_script_name(script);
    if (checked) checked = check_script_not_link(script);
    if (checked && !platform::is_regular_file(script))
        checked = fail(ErrorKind::NotFound, fmt::format("台本を読めません: {}", path_to_utf8(script)));
    if (!checked) {
        print_error(checked.error().to_string());
        print_error(closing);
        return std::nullopt;
    }
    return start_logged_run(script, config_path, command, closing);
}

} // namespace qrn
