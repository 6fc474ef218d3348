// Whether a traced process that has just executed a program runs without a
// privilege the program's file grants: Linux runs a setuid, setgid or
// file-capability program traced by a tracer without the capability to
// trace it privileged (CAP_SYS_PTRACE) as if the file granted nothing.
#pragma once

#include <sys/types.h>

#include <string>

#include "program_findings.h"

// An owner's name as the account database has it, "uid N" or "gid N"
// where it has none.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

// Fills what, and returns true, where the process pid (stopped at its exec)
// lacks what its program's file grants, and neither a nosuid mount nor its
// no_new_privs flag explains it: the tracer does.
bool lost_privilege(pid_t pid, unprivileged_program& what);
