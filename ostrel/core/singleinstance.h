// One running copy per user: an exclusive lock on a file named after the lock
// name in the user's runtime folder ($XDG_RUNTIME_DIR, else a private 0700
// folder under ~/.cache). The lock is held until the process ends, and the
// system drops it when the process dies, so a crash never leaves it stale.
#pragma once

#include <string>

class CSingleInstance {
public:
    enum Result { ACQUIRED, ALREADY_RUNNING, FAILED };

    // Takes the lock; the descriptor stays open (and locked) until the
    // process ends. FAILED means no private folder or lock file could be had.
    static Result Acquire(const std::string& name);

    // The folder that holds the lock files, created 0700 when missing; empty
    // when no private folder can be had.
    static std::string LockFolder();
};
