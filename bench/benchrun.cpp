// benchrun.exe: times programs from their start to their exit, inside one
// Wine process, so that no Wine start-up of our own is counted.
//
//   benchrun.exe PLAN ROUNDS WARMUP PAUSE_MS
//
// PLAN is a UTF-8 text file, one contender a line: a name, a tab, and the
// command line to start. Every round starts each contender once, in the
// plan's order (A B C A B C ...); WARMUP rounds come first and are marked.
// With PAUSE_MS > 0 the timer sleeps that long before each start.
//
// Output, one line a run, fields separated by a tab:
//   run  <round> <name> <seconds> <exit code 0x%08X> <peak working set>
// rounds below 0 are warm-up rounds. The peak is sampled while the child
// runs (Wine tells it only for a running process); 0 when unknown.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

struct Contender {
  std::string name;
  std::wstring commandLine;
};

std::wstring FromUtf8(const std::string &text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  return out;
}

bool ReadPlan(const char *path, std::vector<Contender> *plan) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char line[8192];
  while (fgets(line, sizeof line, f)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t tab = text.find('\t');
    if (tab == std::string::npos) continue;
    plan->push_back({text.substr(0, tab), FromUtf8(text.substr(tab + 1))});
  }
  fclose(f);
  return !plan->empty();
}

void SamplePeak(HANDLE process, SIZE_T *peak) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(process, &counters, sizeof counters) && counters.PeakWorkingSetSize > *peak) {
    *peak = counters.PeakWorkingSetSize;
  }
}

// Starts one command line and waits for it. False when it could not start.
bool TimeOne(const Contender &c, double *seconds, DWORD *exitCode, SIZE_T *peak) {
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  std::wstring commandLine = c.commandLine;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  *peak = 0;
  // Sampled every millisecond at first: a run that fails at once (the bare
  // stub) ends within 25 ms and would otherwise show no peak at all.
  for (int sample = 0; WaitForSingleObject(pi.hProcess, sample < 100 ? 1 : 25) == WAIT_TIMEOUT; ++sample)
    SamplePeak(pi.hProcess, peak);
  QueryPerformanceCounter(&end);
  SamplePeak(pi.hProcess, peak);
  GetExitCodeProcess(pi.hProcess, exitCode);
  CloseHandle(pi.hProcess);
  *seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: benchrun PLAN ROUNDS WARMUP PAUSE_MS\n");
    return 2;
  }
  std::vector<Contender> plan;
  if (!ReadPlan(argv[1], &plan)) {
    fprintf(stderr, "benchrun: cannot read the plan %s\n", argv[1]);
    return 2;
  }
  const int rounds = atoi(argv[2]), warmup = atoi(argv[3]);
  const DWORD pauseMs = DWORD(atoi(argv[4]));
  for (int round = -warmup; round < rounds; ++round) {
    for (const Contender &c : plan) {
      if (pauseMs) Sleep(pauseMs);
      double seconds = 0;
      DWORD exitCode = 0;
      SIZE_T peak = 0;
      if (!TimeOne(c, &seconds, &exitCode, &peak)) {
        fprintf(stderr, "benchrun: %s did not start (error %lu)\n", c.name.c_str(), GetLastError());
        return 1;
      }
      printf("run\t%d\t%s\t%.6f\t0x%08lX\t%lu\n", round, c.name.c_str(), seconds, exitCode, (unsigned long)peak);
      fflush(stdout);
    }
  }
  return 0;
}
