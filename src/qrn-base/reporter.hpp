#pragma once
// Where the long steps of a run (synthesis, encoding, the editor's server)
// report as they go. The run log is the one implementation in the program;
// tests collect the messages. Pure steps return their warnings as values
// instead.

#include <string_view>

namespace qrn {

class Reporter {
public:
    virtual void info(std::string_view message) = 0;
    virtual void warn(std::string_view message) = 0;
    virtual void error(std::string_view message) = 0;

protected:
    Reporter() = default;
    Reporter(const Reporter&) = default;
    Reporter& operator=(const Reporter&) = default;
    Reporter(Reporter&&) = default;
    Reporter& operator=(Reporter&&) = default;
    ~Reporter() = default;
};

} // namespace qrn
