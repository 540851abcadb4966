// Temporary files that must not outlive an interrupted command. No
// destructor runs when SIGINT, SIGTERM or SIGHUP ends the process, so the
// names are kept where the signal handler can remove them, then the signal
// ends the process as it would have. (On Windows the temporary output is
// marked for deletion while it is open instead: tools/fileio_win.cpp.)
#pragma once

// Watches path until ForgetTemporaryFile(slot); -1 when every slot is taken
// or the path is too long to hold, and then the file is not watched.
int WatchTemporaryFile(const char *path);
void ForgetTemporaryFile(int slot);
