#include "tools/childprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often a command that closed its output is asked whether it has ended.
const int kExitPollMs = 20;

void CloseBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Seconds(uint32_t ms) {
  return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

}  // namespace

bool RunFilterCommand(const std::string &command, const std::string &input, const ChildLimits &limits,
                      std::string *output, std::string *error) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + strerror(errno);
    CloseBoth(in);
    return false;
  }
  const int64_t deadline = NowMs() + limits.timeoutMs;
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + strerror(errno);
    CloseBoth(in);
    CloseBoth(out);
    return false;
  }
  if (pid == 0) {
    // A group of its own, so that a stop reaches whatever the shell starts.
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before any stop
  close(in[0]);
  close(out[1]);
  // A command that exits without reading its input must not kill the tool.
  struct sigaction ignore = {}, saved;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  // The input is a digest: it fits in the pipe, so writing it all before
  // reading cannot block.
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  close(in[1]);
  output->clear();
  std::string stopped;
  char buffer[4096];
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      stopped = "gave no signature within " + Seconds(limits.timeoutMs);
      break;
    }
    pollfd ready = {out[0], POLLIN, 0};
    int polled = poll(&ready, 1, int(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;  // the deadline is checked above
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output->append(buffer, size_t(n));
    if (output->size() > limits.maxOutput) {
      stopped = "printed more than " + std::to_string(limits.maxOutput) + " bytes";
      break;
    }
  }
  close(out[0]);
  sigaction(SIGPIPE, &saved, nullptr);
  int status = 0;
  while (stopped.empty()) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      *error = std::string("cannot wait for the command: ") + strerror(errno);
      return false;
    }
    int64_t left = deadline - NowMs();
    if (left <= 0) stopped = "did not exit within " + Seconds(limits.timeoutMs);
    else poll(nullptr, 0, int(left < kExitPollMs ? left : kExitPollMs));
  }
  if (!stopped.empty()) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output->clear();
    *error = "the command " + stopped + ": stopped";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    *error = WEXITSTATUS(status) == 127 ? "the command was not found (exit status 127)"
                                        : "the command failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  else
    *error = "the command was killed by signal " + std::to_string(WTERMSIG(status));
  return false;
}
