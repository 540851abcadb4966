// verinfo FILE: what Windows reads from a program's version resource, through
// GetFileVersionInfoW and VerQueryValueW, as UTF-8 lines "NAME\tVALUE" (the
// fixed product version as "fixed\ta.b.c.d"). Exit 1 when there is none.
#include <windows.h>

#include <stdio.h>

#include <vector>

namespace {

void PrintUtf8(const wchar_t *text) {
  // With a length of -1 the count includes the terminating null; when it is 0 the one-byte buffer
  // stays zero and nothing is printed.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> out(n > 0 ? n : 1);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  fputs(out.data(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  // Exit 2 for wrong arguments keeps that case apart from exit 1, which means the file has no
  // version resource.
  if (argc != 2) return 2;
  DWORD ignored = 0, size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) return 1;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) return 1;
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // The length check makes sure a full VS_FIXEDFILEINFO was returned before its fields are read.
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && length >= sizeof *fixed)
    printf("fixed\t%u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwProductVersionMS)), unsigned(LOWORD(fixed->dwProductVersionMS)),
           unsigned(HIWORD(fixed->dwProductVersionLS)), unsigned(LOWORD(fixed->dwProductVersionLS)));
  const wchar_t *names[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName",
                            L"ProductVersion"};
  for (const wchar_t *name : names) {
    wchar_t query[128];
    // Only this one string block is queried; values kept under any other block are not printed.
    swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
    wchar_t *value = nullptr;
    // A name missing from the resource prints no line at all.
    if (!VerQueryValueW(data.data(), query, reinterpret_cast<void **>(&value), &length)) continue;
    PrintUtf8(name);
    fputs("\t", stdout);
    // A zero length prints an empty value without reading the returned pointer.
    PrintUtf8(length ? value : L"");
    fputs("\n", stdout);
  }
  return 0;
}
