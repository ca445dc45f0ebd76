// Temporary files and folders a tool is writing, removed should the process be told to end
// (SIGTERM, SIGINT, SIGHUP) while they exist, so that a file manager or a user stopping a tool
// never finds its scratch left behind. The handler then ends the process as the signal would
// have. SIGKILL cannot be caught: the tools avoid named temporaries where they can for that.
#pragma once
#include <string>

// Registers `path` (a file, or a folder holding files and folders of files) and returns its
// slot, or -1 for a path longer than the system's limit, which is then not removed. When every
// slot is taken the caller waits for one.
int removeOnSignal(const std::string& path, bool folder);

// The path is no longer the tool's scratch (renamed into place, removed, or not ours).
void keepAfterSignal(int slot);

// Steps that must not be cut short by SIGTERM, SIGINT or SIGHUP (the renames that put a set of
// files in place): a signal that arrives while any thread holds them waits until the last
// thread lets go, then removes the scratch and ends the process as usual. A thread that holds
// them while a signal is already on its way never returns from holdSignals (the process ends).
void holdSignals();
void releaseSignals();
