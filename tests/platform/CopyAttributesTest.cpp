/*
 * Tests that copyFile carries metadata to the new file. User-namespace extended attributes and the
 * POSIX access ACL are copied, trusted attributes are not, sparse regions stay unallocated, and
 * set-ID bits survive only where the copy keeps the owner and group they refer to. Most tests
 * repeat for each Way by installing a Forced object built from it through a HookScope for that
 * iteration. A copy that succeeds gives a result that tests false. Tests that need root, or a file
 * system feature this one lacks, skip.
 */
#include "platform/CopyFile.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::copyFile;
using filesystemhooks::MiB;
using filesystemhooks::lstatOf;
using filesystemhooks::Forced;
using filesystemhooks::kAllWays;
using filesystemhooks::Way;
using filesystemhooks::wayName;

namespace {

// llistxattr fills a 64 KiB buffer with NUL-separated names, walked by stepping past each name and
// its NUL. If the call fails it returns -1, the loop never runs, and the map comes back empty.
// Values that cannot be read are left out, while a zero-length value is stored as an empty string.
// The l-calls act on a symlink itself, not on its target.
std::map<std::string, std::string> attributesOf(const std::string &path)
{
    std::map<std::string, std::string> out;
    std::vector<char> names(65536);
    const ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at > -1 && at < length;) {
        const std::string name(names.data() + at);
        at += ssize_t(name.size()) + 1;
        std::vector<char> value(65536);
        const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size >= 0)
            out[name] = std::string(value.data(), std::size_t(size));
    }
    return out;
}

// An access ACL in the kernel's form: the owner, one more user, the group,
// the mask and the others.
std::string accessAcl(uid_t user)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    // The entries follow the order in the comment above. The second carries the given uid, and the
    // rest carry ~0u as their id. After a 4-byte version come 8 bytes per entry: a 2-byte tag, a
    // 2-byte perm and a 4-byte id, each copied in host byte order.
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, user}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    std::string acl(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    for (const Entry &e : entries) {
        char raw[8];
        std::memcpy(raw, &e.tag, 2);
        std::memcpy(raw + 2, &e.perm, 2);
        std::memcpy(raw + 4, &e.id, 4);
        acl.append(raw, 8);
    }
    return acl;
}

TEST(CopyAttributesTest, ExtendedAttributesAreCopied)
{
    for (const Way way : kAllWays) {
        SCOPED_TRACE(wayName(way));
        TempDir dir;
        writeFile(dir / "old", "content");
        const std::string big(3000, 'v'); // more than a first small buffer holds
        if (setxattr((dir / "old").c_str(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
        ASSERT_EQ(setxattr((dir / "old").c_str(), "user.big", big.data(), big.size(), 0), 0);
        ASSERT_EQ(setxattr((dir / "old").c_str(), "user.empty", "", 0, 0), 0);
        const std::string acl = accessAcl(4242);
        // If the file system takes no ACL, the test does not skip. It expects the copy to have
        // none either.
        const bool acls = setxattr((dir / "old").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        // Read-only, too: the attributes go on before the write bit goes.
        ASSERT_EQ(chmod((dir / "old").c_str(), 0440), 0);
        Forced forced(way);
        HookScope guard(&forced);

        // The copy is compared with the source's whole attribute map, so an extra attribute fails
        // the test as surely as a missing one.
        ASSERT_FALSE(copyFile(dir / "old", dir / "new", CopyOptions{}));

        const std::map<std::string, std::string> copied = attributesOf(dir / "new");
        EXPECT_EQ(copied, attributesOf(dir / "old"));
        EXPECT_EQ(copied.count("user.note"), 1u);
        EXPECT_EQ(copied.count("user.big"), 1u);
        EXPECT_EQ(copied.count("user.empty"), 1u);
        EXPECT_EQ(copied.count("system.posix_acl_access"), acls ? 1u : 0u);
        EXPECT_EQ(lstatOf(dir / "new").st_mode & 07777, 0440u);
    }
}

// Attributes outside the user namespace and the ACLs (trusted, security)
// are not the user's to hand on.
TEST(CopyAttributesTest, OnlyTheUserNamespaceAndAclsAreCopied)
{
    // Only root may set trusted attributes. The copy must then hold exactly the one user
    // attribute.
    if (geteuid() != 0)
        GTEST_SKIP() << "trusted attributes need root";
    TempDir dir;
    writeFile(dir / "old", "content");
    if (setxattr((dir / "old").c_str(), "trusted.private", "x", 1, 0) != 0)
        GTEST_SKIP() << "no trusted extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(setxattr((dir / "old").c_str(), "user.note", "kept", 4, 0), 0);

    ASSERT_FALSE(copyFile(dir / "old", dir / "new", CopyOptions{}));

    EXPECT_EQ(attributesOf(dir / "new"), (std::map<std::string, std::string>{{"user.note", "kept"}}));
}

TEST(CopyAttributesTest, HolesStayHoles)
{
    // The source is fsynced so that st_blocks counts its real allocation. If the blocks cover the
    // full size, the file system filled the holes and the test skips. The copy is fsynced too
    // before its stat. It may allocate up to 2 MiB, twice its 1 MiB of data, and its content must
    // equal the source's byte for byte.
    for (const Way way : {Way::Unnamed, Way::InPlace}) {
        SCOPED_TRACE(wayName(way));
        TempDir dir;
        // 100 MB, of which 1 MB is data: half a megabyte in the middle and
        // at the start, and a hole at the end.
        const std::size_t size = 100 * MiB;
        const std::string half(MiB / 2, 'd');
        {
            const int fd = open((dir / "old").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, half.data(), half.size(), 0), ssize_t(half.size()));
            ASSERT_EQ(pwrite(fd, half.data(), half.size(), 50 * MiB), ssize_t(half.size()));
            ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
            ASSERT_EQ(fsync(fd), 0);
            close(fd);
        }
        const struct stat old = lstatOf(dir / "old");
        if (old.st_blocks * 512 >= off_t(size))
            GTEST_SKIP() << "this file system keeps no holes";
        Forced forced(way);
        HookScope guard(&forced);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new", CopyOptions{}));

        const int fd = open((dir / "new").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fsync(fd), 0);
        close(fd);
        const struct stat copy = lstatOf(dir / "new");
        EXPECT_EQ(copy.st_size, off_t(size));
        EXPECT_LE(copy.st_blocks * 512, 2 * off_t(MiB)) << "allocated " << copy.st_blocks * 512;
        EXPECT_TRUE(readFile(dir / "new") == readFile(dir / "old"));
    }
}

// A copy runs with its own owner's rights: the set-ID bits of a file that
// belongs to someone else must not become the copier's.
TEST(CopyAttributesTest, SetIdBitsOnlyWhereOwnerAndGroupStay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    // chmod comes after chown because on Linux a chown can clear the set-ID bits. The copy is made
    // by root, so its owner is 0. Each set-ID bit is judged against its own id: in the fourth case
    // the owner differs, but only set-group-ID is set and the group is 0, so it stays. The sticky
    // bit stays whoever owns the file.
    struct Case {
        const char *label;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        mode_t copied;
    } cases[] = {
        {"set-user-ID of another owner", 4242, 0, 04755, 0755},
        {"set-group-ID of another group", 0, 4242, 02755, 0755},
        {"both, another owner and group", 4242, 4242, 06755, 0755},
        {"set-group-ID, another owner, same group", 4242, 0, 02755, 02755},
        {"both, own file", 0, 0, 06755, 06755},
        {"sticky bit alone", 4242, 4242, 01755, 01755},
    };
    for (const Way way : kAllWays)
        for (const Case &c : cases) {
            SCOPED_TRACE(wayName(way));
            SCOPED_TRACE(c.label);
            TempDir dir;
            writeFile(dir / "old", "#!/bin/sh\n");
            ASSERT_EQ(chown((dir / "old").c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(chmod((dir / "old").c_str(), c.mode), 0);
            Forced forced(way);
            HookScope guard(&forced);

            ASSERT_FALSE(copyFile(dir / "old", dir / "new", CopyOptions{}));

            const struct stat copy = lstatOf(dir / "new");
            EXPECT_EQ(copy.st_uid, 0u);
            EXPECT_EQ(copy.st_mode & 07777, c.copied);
        }
}

} // namespace
