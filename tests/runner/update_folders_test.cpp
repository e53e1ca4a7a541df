// The program's cache folder, which holds the updates' downloads and installs: owner-only whatever the umask,
// and closed again when an earlier start left it open.

#include "test_names.h"
#include "update_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using velan::host::update::ensurePrivateFolder;

mode_t folderMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

struct CacheFolderCase {
    const char* name;
    bool leftOpen;  // an earlier start made the cache folder under a umask of 000
};

class CacheFolders : public ::testing::TestWithParam<CacheFolderCase> {};

TEST_P(CacheFolders, AreOwnerOnlyUnderAnOpenUmask)
{
    QTemporaryDir home;
    const QString cache = home.filePath("cache/velan-desktop");
    const mode_t before = ::umask(0);
    if (GetParam().leftOpen) {
        ASSERT_TRUE(QDir().mkpath(cache));
    }
    const bool made = ensurePrivateFolder(cache + "/update-install");
    ::umask(before);
    ASSERT_TRUE(made);
    EXPECT_EQ(folderMode(cache), mode_t(0700));
    EXPECT_EQ(folderMode(cache + "/update-install"), mode_t(0700));
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheFolders,
                         ::testing::Values(CacheFolderCase{"Made", false}, CacheFolderCase{"LeftOpen", true}),
                         velan::test::NamedBy<&CacheFolderCase::name>());

}  // namespace
