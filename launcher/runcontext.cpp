/*
 * Shows why the run stops, once the progress window is gone.
 */
#include "launcher/runcontext.h"

void RunContext::TellUser(const wchar_t *text) const {
  StopWindow();
  if (MayShowBox()) MessageBoxW(nullptr, text, L"Setup Selfextract", MB_ICONERROR);
}
