#include "tools/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool IsTerminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

bool ReadHiddenLine(const std::string &prompt, std::string *line) {
  // The controlling terminal, as ssh and gpg ask, so that a redirected
  // stdin cannot answer for the user.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios saved, quiet;
  bool hidden = tcgetattr(fd, &saved) == 0;
  if (hidden) {
    quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool ok = write(fd, prompt.data(), prompt.size()) == ssize_t(prompt.size());
  line->clear();
  char c;
  ssize_t n;
  while (ok && (n = read(fd, &c, 1)) == 1 && c != '\n') line->push_back(c);
  if (hidden) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return ok;
}
