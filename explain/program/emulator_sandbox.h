// Where --as's command runs: this machine's files as the invoking user
// reads them, read-only but for the working folder and the folders named
// writable, with /tmp, /var/tmp and /dev/shm of its own that are thrown
// away with it (what the machine has there seen in them read-only); a mount namespace of its own
// (and, for a user other than root, a user namespace that maps that user to itself).
#pragma once

#include <string>
#include <vector>

// Called in the child that is to run the command, before it executes
// anything: false, with error set, where a namespace or a mount is
// refused. cores is set to a folder of the throwaway /dev/shm that the
// command does not write to, for the emulator's core files.
bool enter_sandbox(const std::vector<std::string>& writable, std::string& cores,
                   std::string& error);
