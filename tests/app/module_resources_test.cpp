// The resources compiled into a Windows executable are found by name without regard to case,
// and the icon group comes back as the .ico file it was made from.
#include "app/embedded_resources.h"

#include <gtest/gtest.h>

namespace {

std::string Embedded(const char* name) {
    const TResourceTable& t = EmbeddedResources();
    for (std::size_t i = 0; i < t.Count; ++i)
        if (std::string(t.Entries[i].Name) == name)
            return std::string(reinterpret_cast<const char*>(t.Entries[i].Bytes), t.Entries[i].Size);
    return {};
}

TEST(ModuleResources, LayoutByNameWithoutRegardToCase) {
    ASSERT_EQ(InstalledResourceTable(), nullptr);
    for (const char* name : {"TFORM1", "TForm1", "tform1"}) {
        std::string bytes;
        ASSERT_TRUE(FindResourceData(name, bytes)) << name;
        EXPECT_EQ(bytes, Embedded("TFORM1"));
    }
    std::string bytes;
    EXPECT_FALSE(FindResourceData("TFORM2", bytes));
}

TEST(ModuleResources, IconGroupAsIcoFile) {
    std::string ico;
    ASSERT_TRUE(FindIconResource("MainIcon", ico));
    EXPECT_EQ(ico, Embedded("MAINICON"));
    EXPECT_FALSE(FindIconResource("NOICON", ico));
}

} // namespace
