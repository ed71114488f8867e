/*
 * Checks how the administrator password is matched, stored and read back, without any dialog. The
 * password must never appear as plain text in its stored form, and a file that cannot be
 * understood must leave the factory password working.
 */
#include "settings/AdminPassword.h"

#include <fstream>
#include <gtest/gtest.h>

TEST(AdminPassword, FactoryPasswordMatchesWithoutBeingStored)
{
    AdminPassword password;
    EXPECT_TRUE(password.Matches("kepzu"));
    // Matching is exact: an empty entry, a different case or a trailing blank fails.
    EXPECT_FALSE(password.Matches(""));
    EXPECT_FALSE(password.Matches("Kepzu"));
    EXPECT_FALSE(password.Matches("kepzu "));
    EXPECT_EQ(password.StoredForm().find("kepzu"), std::string::npos);
}

TEST(AdminPassword, ChangedPasswordSurvivesSaveAndLoad)
{
    const std::string path = testing::TempDir() + "/admin-password.ini";
    std::remove(path.c_str());
    AdminPassword password;
    password.Change("s3cret");
    ASSERT_TRUE(password.Save(path));
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

    AdminPassword loaded;
    loaded.Load(path);
    EXPECT_TRUE(loaded.Matches("s3cret"));
    EXPECT_FALSE(loaded.Matches("kepzu"));
}

TEST(AdminPassword, MalformedFileKeepsTheFactoryPassword)
{
    const std::string path = testing::TempDir() + "/admin-password-bad.ini";
    // In turn: digits that are not hexadecimal, no colon, no section at all, and hexadecimal parts
    // that are very short.
    for (const char *content : {"[ADMIN]\nPasswordHash=zz:12\n", "[ADMIN]\nPasswordHash=abc\n", "garbage",
                                "[ADMIN]\nPasswordHash=ab:0123\n"}) {
        // The temporary stream closes at the end of this statement, so the content is on file
        // before Load() reads it.
        std::ofstream(path) << content;
        AdminPassword password;
        password.Load(path);
        EXPECT_TRUE(password.Matches("kepzu")) << content;
    }
}
