#include "qrn-video/work_files.hpp"

#include <fmt/format.h>

namespace qrn {

Result<void> write_work_file(const platform::Folder& folder, const std::string& name, std::string_view bytes)
{
    auto written = [&]() -> platform::IoResult<void> {
        auto file = folder.create_exclusive(name);
        if (!file) return std::unexpected(file.error());
        if (auto all = file->write_all(bytes); !all) return all;
        return file->close();
    }();
    if (!written) return fail(Error::from_io(written.error()).context(fmt::format("{} を書けません", name)));
    return {};
}

} // namespace qrn
