// The first and only process of a test machine: runs the report, and
// avx_explain --json, writes what each printed to the serial console
// between markers, then the kernel's log, and powers the machine off. Built
// static, placed at /init of an initramfs beside /avx_report and
// /avx_explain.
#include <fcntl.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int console = -1;

void write_all(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(console, bytes, size);
    if (written <= 0) {
      return;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void say(const char* text) { write_all(text, strlen(text)); }

void copy_file(const char* path) {
  const int file = open(path, O_RDONLY);
  if (file < 0) {
    say("(missing)\n");
    return;
  }
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(file, chunk, sizeof chunk)) > 0) {
    write_all(chunk, static_cast<size_t>(got));
  }
  close(file);
}

// A program with standard output and standard error in files of the
// initramfs; the exit status as the shell would show it.
int run(const char* program, const char* argument, const char* out_path, const char* err_path) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    char* const envp[] = {nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main() {
  mkdir("/dev", 0755);
  mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
  console = open("/dev/ttyS0", O_WRONLY | O_NOCTTY);
  if (console < 0) {
    console = open("/dev/console", O_WRONLY | O_NOCTTY);
  }
  // Bytes as the report wrote them: no newline turned into CR LF.
  termios settings{};
  if (tcgetattr(console, &settings) == 0) {
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(console, TCSANOW, &settings);
  }
  // Nothing of the kernel's own on the console from here on.
  klogctl(8, nullptr, 1);  // SYSLOG_ACTION_CONSOLE_LEVEL

  const int status = run("/avx_report", nullptr, "/report.out", "/report.err");
  say("\n=== avx_report stdout ===\n");
  copy_file("/report.out");
  say("=== avx_report stderr ===\n");
  copy_file("/report.err");
  char line[64];
  snprintf(line, sizeof line, "=== avx_report status %d ===\n", status);
  say(line);

  // avx_explain reads the kernel's command line and its mitigation state.
  mkdir("/proc", 0755);
  mount("proc", "/proc", "proc", 0, nullptr);
  mkdir("/sys", 0755);
  mount("sysfs", "/sys", "sysfs", 0, nullptr);
  const int explain_status = run("/avx_explain", "--json", "/explain.out", "/explain.err");
  say("=== avx_explain stdout ===\n");
  copy_file("/explain.out");
  say("=== avx_explain stderr ===\n");
  copy_file("/explain.err");
  snprintf(line, sizeof line, "=== avx_explain status %d ===\n", explain_status);
  say(line);

  say("=== kernel log ===\n");
  std::vector<char> log(1 << 20);
  const int size = klogctl(3, log.data(), static_cast<int>(log.size()));  // SYSLOG_ACTION_READ_ALL
  if (size > 0) {
    write_all(log.data(), static_cast<size_t>(size));
  }
  say("=== end ===\n");
  sync();
  reboot(RB_POWER_OFF);
  return 0;
}
