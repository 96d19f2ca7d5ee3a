#pragma once
// Environment variables set or unset for one test and restored afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/path_text.hpp"
#endif

namespace qrn::testing {

class ScopedEnv {
public:
    // Sets `name` to `value`, or unsets it for nullopt (on Windows also for
    // an empty value).
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        old_ = current();
        apply(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { apply(old_); }

private:
#ifdef _WIN32
    // The wide forms change the system's environment too, which children
    // inherit; there an empty value unsets the variable.
    static std::wstring wide(const std::string& text) { return platform::utf8_to_path(text).native(); }
    std::optional<std::string> current() const
    {
        const wchar_t* old = ::_wgetenv(wide(name_).c_str());
        if (old == nullptr) return std::nullopt;
        return platform::path_utf8_bytes(std::filesystem::path(old));
    }
    void apply(const std::optional<std::string>& value)
    {
        ::_wputenv_s(wide(name_).c_str(), value ? wide(*value).c_str() : L"");
    }
#else
    std::optional<std::string> current() const
    {
        if (const char* old = std::getenv(name_.c_str())) return std::string(old);
        return std::nullopt;
    }
    void apply(const std::optional<std::string>& value)
    {
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
#endif

    std::string name_;
    std::optional<std::string> old_;
};

} // namespace qrn::testing
