#include "platform/io_result.hpp"

#include <string>

namespace qrn::platform {
namespace {

class PlatformCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "qrn-platform"; }
    std::string message(int code) const override
    {
        switch (static_cast<PlatformErrc>(code)) {
        case PlatformErrc::is_link: return "リンク(シンボリックリンク)なので開きません";
        case PlatformErrc::not_utf8: return "stream did not contain valid UTF-8";
        case PlatformErrc::not_regular: return "通常のファイルではありません";
        case PlatformErrc::too_large: return "ファイルが大きすぎます";
        case PlatformErrc::bad_working_folder: return "作業フォルダに入れません";
        case PlatformErrc::not_owned: return "ほかのユーザーのものです";
        case PlatformErrc::no_home_folder: return "ホームフォルダがわかりません";
        case PlatformErrc::has_other_names: return "ハードリンクで別の名前もあるファイルには書き込みません";
        case PlatformErrc::no_threads: return "プロセスのスレッドが見つかりません";
        }
        return "不明なエラー";
    }
};

} // namespace

const std::error_category& platform_category()
{
    static const PlatformCategory category;
    return category;
}

std::error_code make_error_code(PlatformErrc code) { return {static_cast<int>(code), platform_category()}; }

} // namespace qrn::platform
