#include "platform/reparse_point.hpp"

#include <gtest/gtest.h>

namespace qrn::platform {
namespace {

// Links are refused by the tag's name-surrogate bit alone; every other
// reparse point is content that its filter serves: files that are only in
// the cloud, deduplicated, compressed, or other filters' own.
TEST(ReparsePoint, OnlyNameSurrogatesAreLinks)
{
    constexpr std::uint32_t REPARSE = REPARSE_POINT_ATTRIBUTE;
    constexpr std::uint32_t FOLDER = 0x10;
    const struct {
        const char* name;
        std::uint32_t tag;
        ReparseKind kind;
    } tags[] = {
        {"SYMLINK", 0xA000000C, ReparseKind::link},
        {"MOUNT_POINT (junction)", 0xA0000003, ReparseKind::link},
        {"LX_SYMLINK", 0xA000001D, ReparseKind::link},
        {"WCI_LINK", 0xA0000027, ReparseKind::link},
        {"WCI_TOMBSTONE", 0xA000001F, ReparseKind::link},
        {"PROJFS_TOMBSTONE", 0xA0000022, ReparseKind::link},
        {"GLOBAL_REPARSE", 0xA0000019, ReparseKind::link},
        {"CLOUD", 0x9000001A, ReparseKind::served},
        {"CLOUD_1", 0x9000101A, ReparseKind::served},
        {"CLOUD_F", 0x9000F01A, ReparseKind::served},
        {"ONEDRIVE", 0x80000021, ReparseKind::served},
        {"DEDUP", 0x80000013, ReparseKind::served},
        {"WOF", 0x80000017, ReparseKind::served},
        {"WCI", 0x80000018, ReparseKind::served},
        {"WCI_1", 0x90001018, ReparseKind::served},
        {"PROJFS", 0x9000001C, ReparseKind::served},
        {"HSM", 0xC0000004, ReparseKind::served},
        {"HSM2", 0x80000006, ReparseKind::served},
        {"SIS", 0x80000007, ReparseKind::served},
        {"NFS", 0x80000014, ReparseKind::served},
        {"APPEXECLINK", 0x8000001B, ReparseKind::served},
        {"STORAGE_SYNC", 0x8000001E, ReparseKind::served},
        {"AF_UNIX", 0x80000023, ReparseKind::served},
        {"LX_FIFO", 0x80000024, ReparseKind::served},
        {"LX_CHR", 0x80000025, ReparseKind::served},
        {"LX_BLK", 0x80000026, ReparseKind::served},
        {"a third party's tag", 0x00000123, ReparseKind::served},
        {"a third party's name surrogate", 0x20000123, ReparseKind::link},
        {"no tag", 0, ReparseKind::served},
    };
    for (const auto& t : tags) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(reparse_kind(REPARSE, t.tag), t.kind);
        EXPECT_EQ(reparse_kind(REPARSE | FOLDER, t.tag), t.kind);
        // Without the attribute the entry is no reparse point, whatever the tag field holds.
        EXPECT_EQ(reparse_kind(FOLDER, t.tag), ReparseKind::none);
        EXPECT_EQ(reparse_kind(0, t.tag), ReparseKind::none);
    }
}

} // namespace
} // namespace qrn::platform
