// --binary's and --run's readers against what a hostile file does: code cut
// where it cannot be (the counts against one plain sweep of the same bytes),
// a file that shrinks while it is read, and a library that is a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "explain/program/binary_code_scan.h"
#include "explain/program/elf_file.h"
#include "explain/program/file_mapping.h"
#include "explain/program/file_mapping_guard.h"
#include "explain/program/loader_search.h"
#include "explain/program/x86_isa_sets.h"

namespace {

// What one thread sweeping the bytes from their start counts, written
// here with Zydis alone: where it cannot decode it goes on at the next
// byte, as a sweep does where no function starts.
struct plain_counts {
  uint64_t instructions = 0;
  uint64_t undecodable_bytes = 0;
  uint64_t privileged = 0;
  std::map<int, uint64_t> features;
  std::map<std::string, uint64_t> others;
};

plain_counts sweep_once(const std::vector<uint8_t>& code) {
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  plain_counts counts;
  for (size_t at = 0; at < code.size();) {
    ZydisDecodedInstruction instruction;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, code.data() + at,
                                                    code.size() - at, &instruction))) {
      ++counts.undecodable_bytes;
      ++at;
      continue;
    }
    ++counts.instructions;
    const instruction_needs needs = needs_of(instruction.meta.isa_set, instruction.mnemonic, true);
    for (int i = 0; i < needs.count; ++i) {
      ++counts.features[needs.features[i]];
    }
    if (needs.other != nullptr) {
      ++counts.others[needs.other];
    }
    counts.privileged += needs.privileged ? 1 : 0;
    at += instruction.length;
  }
  return counts;
}

plain_counts counts_of(const scan_totals& totals) {
  plain_counts counts;
  counts.instructions = totals.instructions;
  counts.undecodable_bytes = totals.undecodable_bytes;
  counts.privileged = totals.privileged;
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    if (totals.counts[feature] > 0) {
      counts.features[feature] = totals.counts[feature];
    }
  }
  counts.others = totals.others;
  return counts;
}

void expect_same(const plain_counts& got, const plain_counts& want) {
  EXPECT_EQ(got.instructions, want.instructions);
  EXPECT_EQ(got.undecodable_bytes, want.undecodable_bytes);
  EXPECT_EQ(got.privileged, want.privileged);
  EXPECT_EQ(got.features, want.features);
  EXPECT_EQ(got.others, want.others);
}

constexpr uint64_t code_address = 0x401000;

elf_program program_of(const std::vector<uint8_t>& code) {
  elf_program program;
  program.code.push_back({".text", code_address, code.data(), code.size()});
  program.image = code.data();
  program.image_size = code.size();
  return program;
}

std::vector<uint8_t> repeated(std::vector<uint8_t> block, size_t size) {
  std::vector<uint8_t> code;
  while (code.size() < size) {
    code.insert(code.end(), block.begin(), block.end());
  }
  code.resize(size);
  return code;
}

// Code that a cut anywhere can land inside of, each kind in its own way.
std::vector<std::pair<const char*, std::vector<uint8_t>>> desynchronising_code(size_t size) {
  std::mt19937 random(20261226);
  std::vector<uint8_t> noise(size);
  for (uint8_t& byte : noise) {
    byte = static_cast<uint8_t>(random());
  }
  // A NOP, then two-byte MOV AL, 0xb0 each of whose second bytes starts one
  // too: the stream runs on odd offsets, a cut at an even one on even ones,
  // and the two never meet.
  std::vector<uint8_t> never_meeting = repeated({0xb0}, size);
  never_meeting[0] = 0x90;
  // Long VEX and EVEX instructions (AVX2, AVX-512) whose middles decode as
  // other instructions of other extensions, between undefined bytes.
  const std::vector<uint8_t> wide = {
      0x62, 0xf1, 0x7d, 0x48, 0xfe, 0x84, 0x88, 0x00, 0x01, 0x00, 0x00,  // vpaddd zmm0, [..]
      0xc4, 0xe2, 0x7d, 0x58, 0x84, 0x24, 0x10, 0x00, 0x00, 0x00,        // vpbroadcastd ymm0, [..]
      0x0f, 0x0a,                                                        // undefined
      0xf3, 0x0f, 0xb8, 0xc0,                                            // popcnt eax, eax
      0x66, 0x0f, 0x3a, 0x0f, 0xc1, 0x08,                                // palignr xmm0, xmm1, 8
  };
  return {{"random bytes", noise},
          {"streams that never meet", never_meeting},
          {"long instructions", repeated(wide, size)},
          {"zeros, as a sparse file reads", std::vector<uint8_t>(size, 0)}};
}

TEST(ProgramScan, CutsWhereNoFunctionStartsCountAsOneSweep) {
  for (const auto& kind : desynchronising_code(1u << 20)) {
    SCOPED_TRACE(kind.first);
    const std::vector<uint8_t>& code = kind.second;
    const plain_counts want = sweep_once(code);
    const elf_program stripped = program_of(code);
    // Pieces of every size up to more than the whole, cut at any offset.
    for (const uint64_t piece_size :
         {uint64_t{61}, uint64_t{4093}, uint64_t{1} << 18, uint64_t{1} << 21}) {
      for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(piece_size) + "-byte pieces, " + std::to_string(threads) +
                     " threads");
        const scan_totals totals = scan_code(stripped, threads, piece_size);
        ASSERT_TRUE(totals.complete);
        EXPECT_EQ(totals.code_bytes, code.size());
        expect_same(counts_of(totals), want);
      }
    }
    // As --binary sweeps it.
    expect_same(counts_of(scan_code(stripped, 0)), want);
  }
}

// One function that runs on, unsized, past every cut: every instruction
// is its own, in whichever piece it is counted.
TEST(ProgramScan, CutsInsideOneHugeFunctionKeepItsName) {
  const auto kinds = desynchronising_code(1u << 20);
  const std::vector<uint8_t>& code = kinds[2].second;
  elf_program program = program_of(code);
  program.functions.push_back({code_address, 0, "huge"});
  const plain_counts want = sweep_once(code);
  for (const uint64_t piece_size : {uint64_t{64}, uint64_t{1} << 18}) {
    const scan_totals totals = scan_code(program, 8, piece_size);
    expect_same(counts_of(totals), want);
    for (int feature = 0; feature < avx_report::feature_count; ++feature) {
      if (totals.counts[feature] > 0) {
        EXPECT_EQ(totals.functions[feature], std::vector<uint32_t>{0})
            << avx_report::feature_name(feature);
      }
    }
  }
}

// A function of 64 bytes at the start, then code no symbol covers: what
// is past its end is nobody's, in every piece.
TEST(ProgramScan, CutsPastASizedFunctionCountItsCodeAsUnknown) {
  std::vector<uint8_t> code = repeated({0x90}, 64);
  const std::vector<uint8_t> avx2 = repeated({0xc5, 0xfd, 0xfe, 0xc1}, 1u << 16);  // vpaddd ymm
  code.insert(code.end(), avx2.begin(), avx2.end());
  elf_program program = program_of(code);
  program.functions.push_back({code_address, 64, "first"});
  const int avx2_feature = avx_report::feature_by_name("AVX2");
  const scan_totals totals = scan_code(program, 4, 100);
  EXPECT_EQ(totals.counts[avx2_feature], avx2.size() / 4);
  EXPECT_EQ(totals.functions[avx2_feature], std::vector<uint32_t>{unknown_function});
}

// A file to map, removed when the test ends.
class scratch_file {
 public:
  explicit scratch_file(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/explain_reader_test_XXXXXX";
    const int descriptor = mkstemp(name);
    path_ = name;
    written_ = descriptor >= 0 &&
               write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
  ~scratch_file() { unlink(path_.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  const std::string& path() const { return path_; }
  bool written() const { return written_; }

 private:
  std::string path_;
  bool written_ = false;
};

std::vector<uint8_t> file_bytes(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    return bytes;
  }
  int byte = 0;
  while ((byte = fgetc(file)) != EOF) {
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  fclose(file);
  return bytes;
}

// Another process truncating the file between the reading of its headers
// and the sweep: what the threads read is gone, and the sweep says so.
TEST(ProgramScan, AFileCutShortUnderTheSweepIsAnswerNotASignal) {
  const scratch_file code(desynchronising_code(8u << 20)[0].second);
  ASSERT_TRUE(code.written());
  file_mapping file;
  std::string error;
  ASSERT_TRUE(file.map(code.path(), error)) << error;
  elf_program program;
  program.code.push_back({".text", code_address, file.data(), file.size()});
  program.image = file.data();
  program.image_size = file.size();
  ASSERT_EQ(truncate(code.path().c_str(), 4096), 0);
  EXPECT_FALSE(scan_code(program, 4).complete);
  EXPECT_FALSE(scan_code(program, 4, 64).complete);
  // The part still there reads as before.
  program.code[0].size = 4096;
  EXPECT_TRUE(scan_code(program, 4).complete);
}

TEST(ProgramReader, AFileCutShortUnderTheReaderIsAnswerNotASignal) {
  const scratch_file copy(file_bytes(AVX_REPORT_TEST_MARKED_PROGRAM));
  ASSERT_TRUE(copy.written());
  file_mapping file;
  std::string error;
  ASSERT_TRUE(file.map(copy.path(), error)) << error;
  ASSERT_EQ(truncate(copy.path().c_str(), 0), 0);
  elf_program program;
  EXPECT_FALSE(read_elf_image(file.data(), file.size(), program, error));
  EXPECT_EQ(error, file_changed_while_read);
}

// A SIGBUS that is no read of the guarded bytes keeps the action it had
// (here the default, or a sanitizer's): one a process sends, and a fault
// at another address, in a mapping that was cut short.
TEST(ProgramReaderDeathTest, OtherBusErrorsKeepTheirAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const uint8_t guarded[64] = {};
  EXPECT_DEATH(run_guarded(guarded, sizeof guarded, [] { raise(SIGBUS); }), "");
  const scratch_file bytes(std::vector<uint8_t>(8192, 1));
  ASSERT_TRUE(bytes.written());
  file_mapping file;
  std::string error;
  ASSERT_TRUE(file.map(bytes.path(), error)) << error;
  ASSERT_EQ(truncate(bytes.path().c_str(), 0), 0);
  // Gone before the death below, which the child that dies reaches too.
  unlink(bytes.path().c_str());
  const auto read_gone_byte = [&] {
    const uint8_t byte = *static_cast<const volatile uint8_t*>(file.data() + 4096);
    static_cast<void>(byte);
  };
  EXPECT_DEATH(run_guarded(guarded, sizeof guarded, read_gone_byte), "");
  // Where the bytes guarded are the bytes read, the call ends instead.
  EXPECT_FALSE(run_guarded(file.data(), file.size(), read_gone_byte));
}

// A folder of its own, removed with what is in it when the test ends.
class scratch_folder {
 public:
  scratch_folder() {
    char name[] = "/tmp/explain_reader_test_XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
  }
  ~scratch_folder() {
    for (const std::string& file : files_) {
      unlink(file.c_str());
    }
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
      rmdir(folder->c_str());
    }
    rmdir(path_.c_str());
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  std::string folder(const std::string& name) {
    folders_.push_back(path_ + "/" + name);
    mkdir(folders_.back().c_str(), 0755);
    return folders_.back();
  }
  std::string file(const std::string& path) {
    files_.push_back(path);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
};

// A writer that opens the FIFO now and then once a few seconds have passed,
// so that a reader blocked on opening it goes on (and fails the test)
// instead of hanging it.
class late_writer {
 public:
  explicit late_writer(const std::string& fifo)
      : thread_([this, fifo] {
          const auto start = std::chrono::steady_clock::now();
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
              const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (descriptor >= 0) {
                close(descriptor);
              }
            }
          }
        }) {}
  ~late_writer() {
    done_ = true;
    thread_.join();
  }
  late_writer(const late_writer&) = delete;
  late_writer& operator=(const late_writer&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && whole;
}

// After the loader's refusal, --run looks for the libraries as the loader
// would: a FIFO where one is first looked for is passed over, never opened
// for reading (which would wait for a writer forever), and the search goes
// on to the next folder.
TEST(ProgramLoader, ALibraryThatIsAFifoIsPassedOver) {
  scratch_folder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string fifo_folder = scratch.folder("fifo");
  const std::string library_folder = scratch.folder("library");
  // The program, needing libq.so.6 in place of libc.so.6 (the same length).
  std::vector<uint8_t> program = file_bytes(AVX_REPORT_TEST_MARKED_PROGRAM);
  const std::string libc = "libc.so.6";
  const auto name = std::search(program.begin(), program.end(), libc.begin(), libc.end());
  ASSERT_NE(name, program.end());
  name[3] = 'q';
  const std::string program_path = scratch.file(scratch.path() + "/program");
  ASSERT_TRUE(write_file(program_path, program));
  const std::string fifo = scratch.file(fifo_folder + "/libq.so.6");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The library: any file with the marker serves.
  const std::string library = scratch.file(library_folder + "/libq.so.6");
  ASSERT_TRUE(write_file(library, file_bytes(AVX_REPORT_TEST_MARKED_PROGRAM)));
  env_guard environment;
  ASSERT_TRUE(environment.set("LD_LIBRARY_PATH", (fifo_folder + ":" + library_folder).c_str()));
  const late_writer writer(fifo);
  // The program, then the library it needs, then the library's own (the
  // C library, which has its marker too).
  const std::vector<marked_file> marked = marked_files(program_path);
  ASSERT_GE(marked.size(), 2u);
  EXPECT_EQ(marked[0].path, program_path);
  EXPECT_EQ(marked[1].path, library);
  EXPECT_EQ(marked[1].level, 3);
}

// A run path that begins with $ORIGIN is the needing file's own folder:
// runpath_program_64's $ORIGIN/runpath, beside wherever the program is.
TEST(ProgramLoader, ALibraryInTheFolderOfItsOrigin) {
  scratch_folder scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string programs = AVX_REPORT_TEST_MARKED_PROGRAM;
  programs.erase(programs.rfind('/'));
  const std::string program = scratch.file(scratch.path() + "/program");
  ASSERT_TRUE(write_file(program, file_bytes((programs + "/runpath_program_64").c_str())));
  // The library it needs: any file with the marker serves.
  const std::string library = scratch.file(scratch.folder("runpath") + "/libq.so.6");
  ASSERT_TRUE(write_file(library, file_bytes(AVX_REPORT_TEST_MARKED_PROGRAM)));
  env_guard environment;
  ASSERT_TRUE(environment.set("LD_LIBRARY_PATH", ""));
  std::string found;
  for (const marked_file& each : marked_files(program)) {
    found += each.path + " " + std::to_string(each.level) + "\n";
  }
  EXPECT_NE(found.find(program + " 1\n"), std::string::npos) << found;
  EXPECT_NE(found.find(library + " 3\n"), std::string::npos) << found;
}

}  // namespace
