#pragma once
// Starting a child that does not run yet: the engines' way in, so that it
// can be put into a job before it starts anything.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/io_result.hpp"
#include "platform/windows/spawn.hpp"

namespace qrn::platform::windows {

// Starts `program` (an absolute path) with the arguments (UTF-8), created
// suspended and with no other creation flag, so that it shares this
// program's console; its standard output and error go to the null device,
// standard input (the null device when this program has none), environment
// and working folder are this program's. A program that is not there gives
// the system's error, equal to std::errc::no_such_file_or_directory.
IoResult<SpawnedChild> start_suspended(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace qrn::platform::windows
