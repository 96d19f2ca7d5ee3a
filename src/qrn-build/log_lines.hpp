#pragma once
// Messages kept for the run log instead of written at once: work done on
// another thread hands them back, and the build writes them in the order the
// lines have in the script.

#include "qrn-base/reporter.hpp"

#include <string>
#include <utility>
#include <vector>

namespace qrn {

enum class LogLevel { info, warn, error };

struct LogLine {
    LogLevel level = LogLevel::info;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class LogLines {
public:
    void info(std::string text) { lines_.push_back({LogLevel::info, std::move(text)}); }
    void warn(std::string text) { lines_.push_back({LogLevel::warn, std::move(text)}); }

    const std::vector<LogLine>& lines() const { return lines_; }

    // Writes every message, in order, through the reporter.
    void replay(Reporter& out) const
    {
        for (const LogLine& line : lines_) {
            switch (line.level) {
            case LogLevel::info: out.info(line.text); break;
            case LogLevel::warn: out.warn(line.text); break;
            case LogLevel::error: out.error(line.text); break;
            }
        }
    }

private:
    std::vector<LogLine> lines_;
};

} // namespace qrn
