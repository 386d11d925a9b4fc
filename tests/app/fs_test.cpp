#include "app/fs.h"

#include <gtest/gtest.h>
#include <string>

TEST(fs_join, placeholder) {
    char out[FS_PATH_MAX];
    ASSERT_TRUE(fs_join(out, "a", "b"));
    EXPECT_STREQ(out, "a/b");
}
