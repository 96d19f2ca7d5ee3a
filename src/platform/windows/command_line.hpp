#pragma once
// The command line of a Windows child. Windows hands a child one text; its
// C runtime splits it into arguments by the rules CommandLineToArgvW
// follows, so every argument is written so that those rules give it back
// exactly as it stands.

#include <string>
#include <string_view>
#include <vector>

namespace qrn::platform::windows {

// One argument in the form the runtime reads back unchanged: as it is when
// it holds no space, tab, line break or quote and is not empty; otherwise
// between quotes, with a backslash before each quote and the backslashes
// before a quote or the closing quote doubled.
std::wstring quote_argument(std::wstring_view argument);

// The program's name between quotes (a path holds no quote, and the first
// word is read without escapes), then each argument quoted, one space apart.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

} // namespace qrn::platform::windows
