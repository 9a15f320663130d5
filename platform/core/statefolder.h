// The program's folder in the user's state folder ($XDG_STATE_HOME/zandrel, else
// ~/.local/state/zandrel): unsaved work and the records of saves in place are kept there, so it
// is used only while it is the user's alone, checked on every use.
#pragma once

#include <string>

namespace pm {

// The folder's path; empty when there is no home to put it in.
std::string StateFolder();
// Opens the folder name in dirfd (AT_FDCWD for a path) as one of this user's that no other user
// may write (with fPrivate, nor read), made with mode 0700 where fMake and missing; a link in its
// place is not followed. Returns its descriptor, or -1 where it is missing, is no folder, or is
// not this user's alone.
int OpenOwnFolder(int dirfd, const char* name, bool fMake, bool fPrivate);
// Opens the state folder as OpenOwnFolder does, making the folders on the way where fMake;
// -1 when there is none of this user's alone.
int OpenStateFolder(bool fMake);

} // namespace pm
