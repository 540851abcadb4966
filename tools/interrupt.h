// Temporary files that must not outlive an interrupted command. No
// destructor runs when SIGINT, SIGTERM or SIGHUP ends the process, so the
// names are kept where the signal handler can remove them, then the signal
// ends the process as it would have. (On Windows the temporary output is
// marked for deletion while it is open instead: tools/fileio_win.cpp.)
#pragma once
#include <string>

// mkstemp(*name) with the name watched from the moment the file exists: a
// signal that comes while it is being made waits until it is watched. The
// descriptor, or -1 with errno. *slot: for ForgetTemporaryFile; -1 when
// the name is too long to hold or every slot is taken (then the file is
// not watched).
int MakeWatchedTemporary(std::string *name, int *slot);
void ForgetTemporaryFile(int slot);
