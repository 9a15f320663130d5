// What a replacing save gives the new file of the old one besides its owner and group: its
// permissions with its access ACL, and its extended attributes, copied with the system's own
// libraries as the file tools copy them, but for the mark of an in-place save of the old file.
#include "dosfile.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>

#include <cstring>

namespace pm::dos {

namespace {

// Every attribute but those the system's list (/etc/xattr.conf) leaves to the permissions, which
// are the ACLs (perm_copy_fd copies them with the mode), and the mark: a new file is no file
// that a save of the old one was writing.
int MayCopy(const char* pszName, struct error_context* pContext)
{
    return std::strcmp(pszName, kSaveMark) != 0 && attr_copy_check_permissions(pszName, pContext);
}

} // namespace

bool CopyAttributes(int fdFrom, int fdTo)
{
    if (Faulted(FileStep::CopyAttributes)) {
        return false;
    }
    return attr_copy_fd(nullptr, fdFrom, nullptr, fdTo, MayCopy, nullptr) == 0 &&
           perm_copy_fd(nullptr, fdFrom, nullptr, fdTo, nullptr) == 0;
}

} // namespace pm::dos
