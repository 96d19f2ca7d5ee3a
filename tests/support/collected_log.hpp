#pragma once
// A reporter of the tests: every message kept in order, as the console
// shows it ("[INFO] …", "[WARN] …", "[ERROR] …").

#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/reporter.hpp"

namespace qrn::testing {

class CollectedLog final : public Reporter {
public:
    void info(std::string_view m) override { lines.push_back("[INFO] " + std::string(m)); }
    void warn(std::string_view m) override { lines.push_back("[WARN] " + std::string(m)); }
    void error(std::string_view m) override { lines.push_back("[ERROR] " + std::string(m)); }
    std::vector<std::string> lines;
};

} // namespace qrn::testing
