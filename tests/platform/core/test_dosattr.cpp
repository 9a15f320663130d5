// Tests of what a replacing save gives the new file of the old one: its access ACL and its
// extended attributes.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace dostest;

// The text of the file's ACL of the type, in its short form; "" when it has none of that type.
std::string AclText(const std::string& path, acl_type_t type)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (acl == nullptr) {
        return "";
    }
    char* psz = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    std::string text = psz != nullptr ? psz : "";
    acl_free(psz);
    acl_free(acl);
    return text;
}

bool SetAcl(const std::string& path, acl_type_t type, const char* pszText)
{
    acl_t acl = acl_from_text(pszText);
    const bool fSet = acl != nullptr && acl_set_file(path.c_str(), type, acl) == 0;
    acl_free(acl);
    return fSet;
}

std::string Attribute(const std::string& path, const char* pszName)
{
    std::string value(256, '\0');
    const ssize_t cb = getxattr(path.c_str(), pszName, value.data(), value.size());
    value.resize(cb < 0 ? 0 : static_cast<std::size_t>(cb));
    return value;
}

// A replacing save keeps the file's access ACL and its extended attributes, not the folder's
// default ACL that a new file there inherits; where they cannot be copied, the file is written
// in place, so that it keeps them all the same.
TEST_F(DosFileTest, SaveKeepsAclsAndExtendedAttributes)
{
    const std::string folder = Path("shared");
    ASSERT_TRUE(fs::create_directory(folder));
    if (!SetAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,g::r-x,o::---,g:12345:rwx,m::rwx")) {
        GTEST_SKIP() << "the file system takes no ACL";
    }
    struct Case {
        const char* name;
        const char* pszAcl; // the file's own access ACL; null: the one it inherited
        int copyError;      // the copy of the attributes fails with it; 0 for none
        bool fInPlace;
    };
    const Case cases[] = {
        {"its own ACL", "u::rw-,g::r--,o::---,u:12345:rw-,m::rw-", 0, false},
        {"the ACL it inherited", nullptr, 0, false},
        {"no ACL beyond its mode", "u::rw-,g::r--,o::r--", 0, false},
        {"attributes that cannot be copied", "u::rw-,g::---,o::---,u:12345:rw-,m::rw-", ENOTSUP,
         true},
    };
    const std::string old = Pattern(kMapSize, 50);
    const std::string map = Pattern(kMapSize, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/map";
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << old;
        if (c.pszAcl != nullptr) {
            ASSERT_TRUE(SetAcl(path, ACL_TYPE_ACCESS, c.pszAcl));
        }
        if (setxattr(path.c_str(), "user.comment", "precious", 8, 0) != 0) {
            GTEST_SKIP() << "the file system takes no extended attribute";
        }
        ASSERT_EQ(setxattr(path.c_str(), "user.origin", "", 0, 0), 0);
        const FileState before = StateOf(path);
        const std::string acl = AclText(path, ACL_TYPE_ACCESS);

        pm::dos::FailNext(FileStep::CopyAttributes, c.copyError);
        EXPECT_EQ(Save(path, {map}).rcClose, NO_ERROR);
        const FileState after = StateOf(path);
        EXPECT_TRUE(after.bytes == map);
        EXPECT_EQ(after.ino == before.ino, c.fInPlace);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(AclText(path, ACL_TYPE_ACCESS), acl);
        EXPECT_EQ(Attribute(path, "user.comment"), "precious");
        std::vector<char> names(256);
        const ssize_t cb = listxattr(path.c_str(), names.data(), names.size());
        EXPECT_NE(std::string_view(names.data(), cb > 0 ? static_cast<std::size_t>(cb) : 0)
                      .find("user.origin"),
                  std::string_view::npos);
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "map") << "a file left";
    }
}

// The mark of an in-place save of the old file is no attribute of the new one: a replacing save
// leaves it behind with the old file, and keeps the file's other attributes.
TEST_F(DosFileTest, ReplacingSaveLeavesTheMarkOfAnInPlaceSaveBehind)
{
    const std::string path = Path("map");
    PutRawBytes(path, "old", 0644);
    if (setxattr(path.c_str(), "user.zandrel.saving", "0:00", 4, 0) != 0 ||
        setxattr(path.c_str(), "user.kept", "yes", 3, 0) != 0) {
        GTEST_SKIP() << "this filesystem keeps no extended attributes";
    }
    const ino_t ino = InodeOf(path);
    EXPECT_EQ(Save(path, {"new"}).rcClose, NO_ERROR);
    EXPECT_NE(InodeOf(path), ino) << "written in place, not replaced";
    EXPECT_EQ(Attribute(path, "user.zandrel.saving"), "");
    EXPECT_EQ(Attribute(path, "user.kept"), "yes");
}

} // namespace
