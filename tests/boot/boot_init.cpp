// The first and only process of a test machine: runs the report, and
// avx_explain --json, writes what each printed to the serial console
// between markers, then the kernel's log, and powers the machine off. Built
// static, placed at /init of an initramfs beside /avx_report and
// /avx_explain. Where the initramfs holds /command (its arguments one per
// line), it runs that instead, with /proc and /sys mounted, after the
// kernel's release and the processor's flags, and shows /answer.json where
// the command wrote one.
#include <fcntl.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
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
int run(std::vector<char*> argv, const char* out_path, const char* err_path) {
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    char* const envp[] = {nullptr};
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void report_run(const char* name, int status, const char* out_path, const char* err_path) {
  char line[96];
  snprintf(line, sizeof line, "\n=== %s stdout ===\n", name);
  say(line);
  copy_file(out_path);
  snprintf(line, sizeof line, "=== %s stderr ===\n", name);
  say(line);
  copy_file(err_path);
  snprintf(line, sizeof line, "=== %s status %d ===\n", name, status);
  say(line);
}

void mount_proc_and_sys() {
  mkdir("/proc", 0755);
  mount("proc", "/proc", "proc", 0, nullptr);
  mkdir("/sys", 0755);
  mount("sysfs", "/sys", "sysfs", 0, nullptr);
}

// The kernel that booted and the processor it was given, as the command
// sees them: its release, and the first "flags" line of /proc/cpuinfo.
void report_machine() {
  utsname names{};
  say("=== kernel release ===\n");
  if (uname(&names) == 0) {
    say(names.release);
  }
  say("\n=== processor flags ===\n");
  FILE* cpuinfo = fopen("/proc/cpuinfo", "r");
  char line[4096];
  while (cpuinfo != nullptr && fgets(line, sizeof line, cpuinfo) != nullptr) {
    if (strncmp(line, "flags", 5) == 0) {
      say(line);
      break;
    }
  }
  if (cpuinfo != nullptr) {
    fclose(cpuinfo);
  }
}

// /command's lines, as the arguments of one program.
std::vector<std::string> read_command() {
  std::vector<std::string> words;
  FILE* file = fopen("/command", "r");
  if (file == nullptr) {
    return words;
  }
  char line[4096];
  while (fgets(line, sizeof line, file) != nullptr) {
    line[strcspn(line, "\n")] = '\0';
    words.emplace_back(line);
  }
  fclose(file);
  return words;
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

  std::vector<std::string> command = read_command();
  if (!command.empty()) {
    mount_proc_and_sys();
    report_machine();
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& word : command) {
      argv.push_back(word.data());
    }
    report_run("command", run(argv, "/command.out", "/command.err"), "/command.out",
               "/command.err");
    say("=== answer.json ===\n");
    copy_file("/answer.json");
  } else {
    char report[] = "/avx_report";
    report_run("avx_report", run({report}, "/report.out", "/report.err"), "/report.out",
               "/report.err");
    // avx_explain reads the kernel's command line and its mitigation state.
    mount_proc_and_sys();
    char explain[] = "/avx_explain";
    char json[] = "--json";
    report_run("avx_explain", run({explain, json}, "/explain.out", "/explain.err"), "/explain.out",
               "/explain.err");
  }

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
