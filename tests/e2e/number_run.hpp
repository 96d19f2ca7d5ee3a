#pragma once
// What the tests of `quorvane number` share: a small script before and after
// numbering with its summary line (number_texts.hpp), the other summary
// line, and the run itself.

#include <filesystem>
#include <string>

#include "number_texts.hpp"
#include "process.hpp"

namespace qrn::testing {

inline constexpr const char* NOTHING_NEW = "台詞 0 行、シーン 0 個、カット 0 個、ト書き 0 個に番号を付けました\n";
inline constexpr const char* LOCK = ".quorvane.lock";

inline ProcessResult number(const std::filesystem::path& folder, const std::string& script = "台本.txt")
{
    return run_quorvane({"number", script}, folder);
}

inline ProcessResult number(const TempDir& folder, const std::string& script = "台本.txt")
{
    return number(folder.path(), script);
}

} // namespace qrn::testing
