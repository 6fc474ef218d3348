// The model is QEMU's generic qemu64 with each feature of the table that
// QEMU knows set on or off ("+avx2", "-avx2", QEMU's names being Linux's with
// '-' for '_'), given /dev/null to run: QEMU refuses a name it does
// not know ("Property ... not found") and warns of each feature its emulator
// does not implement ("TCG doesn't support requested feature"); each is
// taken out and the model asked again, until it is taken without a word.
#include "emulator_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cpu/baseline_build.h"
#include "program_readers.h"

using namespace avx_report;

namespace {

std::string on_path(const char* program) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) {
      end = folders.size();
    }
    const std::string candidate =
        (end > start ? folders.substr(start, end - start) : ".") + "/" + program;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      char* real = realpath(candidate.c_str(), nullptr);
      std::string found = real != nullptr ? real : candidate;
      free(real);
      return found;
    }
    start = end + 1;
  }
  return "";
}

// What the emulator says to the model: its standard error. It is given
// /dev/null to run, which it refuses once it has made the model, so that
// nothing runs (avx_explain itself under a sanitizer's shadow memory filled
// this machine's).
bool emulator_says(const std::string& emulator, const std::string& cpu, std::string& said,
                   std::string& error) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start the emulator: ") + strerror(errno);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return false;
  }
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    execl(emulator.c_str(), emulator.c_str(), "-cpu", cpu.c_str(), "/dev/null",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  said.clear();
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    said.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// A feature that defines a level or a register file: without it the model
// is not the one asked for.
bool defining(int feature) {
  const x86_state state = feature_state(feature);
  return feature_level(feature) != 0 || state == state_zmm || state == state_tile ||
         state == state_apx;
}

std::string qemu_name(const char* linux_name) {
  std::string name = linux_name;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

struct flag {
  std::string name;
  int feature;
  bool on;
};

std::string joined(const std::vector<flag>& flags, bool amd, bool named_processor) {
  std::string cpu = "qemu64";
  if (named_processor) {
    cpu += amd ? ",vendor=AuthenticAMD" : ",vendor=GenuineIntel";
  }
  for (const flag& each : flags) {
    cpu += (each.on ? ",+" : ",-") + each.name;
  }
  return cpu;
}

}  // namespace

bool find_emulators(emulators& found, std::string& error) {
  found.for_64_bit = on_path("qemu-x86_64");
  found.for_32_bit = on_path("qemu-i386");
  if (found.for_64_bit.empty() || found.for_32_bit.empty()) {
    error =
        "--as needs QEMU's user-mode emulators qemu-x86_64 and qemu-i386 (Debian: "
        "qemu-user)";
    return false;
  }
  return true;
}

bool compose_model(const emulators& with, const bool (&features)[feature_count],
                   bool named_processor, bool amd, emulated_model& model, std::string& error) {
  model = emulated_model();
  std::vector<flag> flags;
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* linux_name = feature_linux_name(feature);
    if (linux_name != nullptr) {
      flags.push_back({qemu_name(linux_name), feature, features[feature]});
    }
  }
  std::vector<int> left_out;
  for (int attempt = 0; attempt <= feature_count; ++attempt) {
    std::string said;
    if (!emulator_says(with.for_64_bit, joined(flags, amd, named_processor), said, error)) {
      return false;
    }
    bool changed = false;
    for (auto each = flags.begin(); each != flags.end();) {
      const bool unknown = said.find("cpu." + each->name + "' not found") != std::string::npos;
      const bool unimplemented =
          each->on && said.find("." + each->name + " [bit") != std::string::npos;
      if (unknown || unimplemented) {
        if (each->on) {
          left_out.push_back(each->feature);
        }
        each = flags.erase(each);
        changed = true;
      } else {
        ++each;
      }
    }
    if (!changed) {
      if (said.find("qemu") != std::string::npos && said.find("warning") != std::string::npos) {
        error = "the emulator does not take the CPU model: " + said.substr(0, said.find('\n'));
        return false;
      }
      model.cpu = joined(flags, amd, named_processor);
      std::sort(left_out.begin(), left_out.end());
      for (const int feature : left_out) {
        (defining(feature) ? model.defining : model.not_emulated).push_back(feature);
      }
      return true;
    }
  }
  error = "the emulator keeps refusing the CPU model";
  return false;
}

bool model_of(const bool (&features)[feature_count], bool named_processor, bool amd,
              emulators& with, emulated_model& model, std::string& error) {
  return find_emulators(with, error) &&
         compose_model(with, features, named_processor, amd, model, error);
}
