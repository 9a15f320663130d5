// What a replacing save gives the new file of the old one besides its owner and group: its
// permissions with its access ACL, and its extended attributes, copied with the system's own
// libraries as the file tools copy them.
#include "dosfile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>

namespace pm::dos {

bool CopyAttributes(int fdFrom, int fdTo)
{
    if (Faulted(FileStep::CopyAttributes)) {
        return false;
    }
    // Every attribute but those the system's list (/etc/xattr.conf) leaves to the permissions,
    // which are the ACLs: perm_copy_fd copies them with the mode.
    return attr_copy_fd(nullptr, fdFrom, nullptr, fdTo, nullptr, nullptr) == 0 &&
           perm_copy_fd(nullptr, fdFrom, nullptr, fdTo, nullptr) == 0;
}

} // namespace pm::dos
