#pragma once

#include <pwd.h>
#include <sys/types.h>

// The unprivileged user the tests become, so that file rights mean what they mean to a user.
inline uid_t nobodyUid()
{
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

inline gid_t nobodyGid()
{
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}
