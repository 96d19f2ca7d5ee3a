#pragma once
// Messages kept instead of written at once: work done on another thread, or
// ahead of its turn, hands them back to be written later in their order.

#include "qrn-base/reporter.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrn {

enum class LogLevel { info, warn, error };

struct LogLine {
    LogLevel level = LogLevel::info;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class LogLines final : public Reporter {
public:
    void info(std::string_view text) override { lines_.push_back({LogLevel::info, std::string(text)}); }
    void warn(std::string_view text) override { lines_.push_back({LogLevel::warn, std::string(text)}); }
    void error(std::string_view text) override { lines_.push_back({LogLevel::error, std::string(text)}); }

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
