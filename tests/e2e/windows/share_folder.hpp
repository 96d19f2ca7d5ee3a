#pragma once
// A folder that is also reached as a network share, \\server\share: under
// Wine a folder of the prefix's dosdevices\unc\server\share, which Wine
// maps to that name (made here through the prefix's view on drive Z:); on
// Windows itself the drive's administrative share \\localhost\C$.

#include <filesystem>
#include <string>

namespace qrn::testing {

class ShareFolder {
public:
    ShareFolder();
    ShareFolder(const ShareFolder&) = delete;
    ShareFolder& operator=(const ShareFolder&) = delete;
    ~ShareFolder();

    // The folder in its drive form, and the same folder as \\server\share\...
    const std::filesystem::path& local() const { return local_; }
    const std::wstring& unc() const { return unc_; }

private:
    std::filesystem::path local_;
    std::wstring unc_;
    std::filesystem::path made_; // what the value removes again
};

} // namespace qrn::testing
