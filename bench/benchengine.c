// The benchmark's setup engine: a GUI program that exits with 0 at once.
// The benchmark pads it to the size of a real engine; the padding lies
// behind the image and is never loaded.
#include <windows.h>

void EngineStart(void) { ExitProcess(0); }
