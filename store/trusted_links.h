#pragma once
// The rule for every link on a path the program follows, the memo file's
// and the vdir's: a link is followed only when it belongs to the running
// user or to root. One that another user planted in a shared directory
// would lead to a file of the user's own.

#include "platform/file_system.h"

bool link_trusted(unsigned owner);

// Resolves name once (resolve_name), every link on the way judged by
// link_trusted: UNTRUSTED_LINK for another user's, its owner in link_owner.
bool resolve_trusted(const char* name, ResolvedName& resolved);
