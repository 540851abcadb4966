// floor.exe: the least that any stub of this design must do, as a yardstick
// for the installer's time. It hashes the installer file once in 2048-byte
// _read calls, copies the product files out of it into a fresh folder under
// TEMP, writes the engine there, runs it, waits, and deletes the folder.
//
//   floor.exe MANIFEST [PIECE_BYTES]
//   floor.exe MANIFEST hash [READ_BYTES]
//
// Without PIECE_BYTES each file is read whole and written whole (one _read,
// one _write), as the stub does; with it, through one buffer of that size.
// "hash" only hashes the installer (in reads of READ_BYTES, default 2048).
// MANIFEST is an ASCII text file:
//   installer <path>
//   engine <path>                        the unpacked engine, copied whole
//   file <offset> <length> <name>        one line a product file
// The exit code is the engine's, or 1 when something failed.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/md5.h"

namespace {

struct Entry {
  long offset;
  unsigned long length;
  std::wstring name;
};

struct Manifest {
  std::wstring installer, engine;
  std::vector<Entry> files;
};

std::wstring Widen(const char *text) {
  std::wstring out;
  while (*text) out += wchar_t(static_cast<unsigned char>(*text++));
  return out;
}

bool ReadManifest(const wchar_t *path, Manifest *m) {
  FILE *f = _wfopen(path, L"rb");
  if (!f) return false;
  char line[4096], word[32], rest[4000];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    long offset = 0;
    unsigned long length = 0;
    if (sscanf(line, "file %ld %lu %3999[^\n]", &offset, &length, rest) == 3) {
      m->files.push_back({offset, length, Widen(rest)});
    } else if (sscanf(line, "%31s %3999[^\n]", word, rest) == 2) {
      if (strcmp(word, "installer") == 0) m->installer = Widen(rest);
      if (strcmp(word, "engine") == 0) m->engine = Widen(rest);
    }
  }
  fclose(f);
  return !m->installer.empty() && !m->engine.empty();
}

// The signature check's work: the whole file through MD5 in 2048-byte reads
// (or reads of another size, to show what the read size costs).
bool HashFile(const std::wstring &path, unsigned readBytes = 2048) {
  int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return false;
  std::vector<char> buffer(readBytes);
  Md5Context ctx;
  Md5Init(&ctx);
  int n;
  while ((n = _read(fd, buffer.data(), readBytes)) > 0) Md5Update(&ctx, buffer.data(), size_t(n));
  uint8_t digest[16];
  Md5Final(&ctx, digest);
  _close(fd);
  return n == 0;
}

int CreateOut(const std::wstring &path) {
  return _wopen(path.c_str(), _O_BINARY | _O_RDWR | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
}

// Copies length bytes from fd at offset into a new file.
bool CopyOut(int fd, long offset, unsigned long length, const std::wstring &target, unsigned long piece) {
  if (_lseek(fd, offset, SEEK_SET) != offset) return false;
  int out = CreateOut(target);
  if (out < 0) return false;
  bool ok = true;
  if (piece == 0) {
    char *block = static_cast<char *>(malloc(length ? length : 1));
    ok = block && _read(fd, block, length) == int(length) && _write(out, block, length) == int(length);
    free(block);
  } else {
    static std::vector<char> buffer;
    buffer.resize(piece);
    for (unsigned long done = 0; ok && done < length;) {
      unsigned long n = length - done < piece ? length - done : piece;
      ok = _read(fd, buffer.data(), n) == int(n) && _write(out, buffer.data(), n) == int(n);
      done += n;
    }
  }
  _close(out);
  return ok;
}

int RunAndWait(const std::wstring &program) {
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return 1;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return int(code);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) return 1;
  Manifest m;
  if (!ReadManifest(argv[1], &m)) return 1;
  if (argc > 2 && wcscmp(argv[2], L"hash") == 0) {
    unsigned readBytes = argc > 3 ? unsigned(wcstoul(argv[3], nullptr, 10)) : 2048;
    return HashFile(m.installer, readBytes ? readBytes : 2048) ? 0 : 1;
  }
  unsigned long piece = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 0;
  if (!HashFile(m.installer)) return 1;

  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH - 32) return 1;
  std::wstring folder = std::wstring(temp) + L"_floor" + std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return 1;

  int result = 1;
  std::vector<std::wstring> written;
  int fd = _wopen(m.installer.c_str(), _O_RDONLY | _O_BINARY);
  bool ok = fd >= 0;
  for (size_t i = 0; ok && i < m.files.size(); ++i) {
    written.push_back(folder + L"\\" + m.files[i].name);
    ok = CopyOut(fd, m.files[i].offset, m.files[i].length, written.back(), piece);
  }
  if (fd >= 0) _close(fd);
  if (ok) {
    struct _stat size;
    int engine = _wopen(m.engine.c_str(), _O_RDONLY | _O_BINARY);
    ok = engine >= 0 && _fstat(engine, &size) == 0;
    written.push_back(folder + L"\\engine.exe");
    ok = ok && CopyOut(engine, 0, (unsigned long)size.st_size, written.back(), piece);
    if (engine >= 0) _close(engine);
  }
  if (ok) result = RunAndWait(written.back());
  for (const std::wstring &path : written) DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());
  return result;
}
