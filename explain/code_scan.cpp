// Each section is cut into pieces at function starts, which are where a
// sweep can begin knowing it is at an instruction; the pieces are shared
// out to threads. Zydis decodes in its minimal mode, which gives the ISA
// set; where it cannot decode, the sweep picks up again at the next
// function, or at the next byte where no function follows.
#include "code_scan.h"

#include <Zydis/Zydis.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "cpu/baseline_build.h"
#include "isa_sets.h"

namespace {

// A half-open range of one section that a single thread sweeps in one go. The section pointer
// points into the program's own list, so that list must stay unchanged while pieces are in use.
struct piece {
  const code_section* section;
  uint64_t start;  // addresses
  uint64_t end;
  size_t first_function;  // the first function whose address is >= start
};

// About as many bytes as a thread decodes in a few milliseconds.
constexpr uint64_t piece_size = 1u << 18;

// Needs the functions sorted by address. A cut falls on the first function start at least
// piece_size past the last cut: with a section at 0x1000 and functions at 0x1000, 0x30000 and
// 0x45000, 0x30000 is only 0x2f000 in, so the cut is at 0x45000. A piece can thus be larger than
// piece_size, and a section without functions stays whole.
std::vector<piece> cut(const elf_program& program) {
  std::vector<piece> pieces;
  const std::vector<function_symbol>& functions = program.functions;
  for (const code_section& section : program.code) {
    const uint64_t end = section.address + section.size;
    auto first =
        std::lower_bound(functions.begin(), functions.end(), section.address,
                         [](const function_symbol& f, uint64_t a) { return f.address < a; });
    uint64_t start = section.address;
    size_t index = static_cast<size_t>(first - functions.begin());
    size_t start_index = index;
    while (index < functions.size() && functions[index].address < end) {
      if (functions[index].address - start >= piece_size) {
        pieces.push_back({&section, start, functions[index].address, start_index});
        start = functions[index].address;
        start_index = index;
      }
      ++index;
    }
    // The tail is added whatever its length, so the pieces cover the section without gap or
    // overlap.
    pieces.push_back({&section, start, end, start_index});
  }
  return pieces;
}

// Each worker has its own, so decoding and counting need no locks; the totals are merged once the
// threads are done.
struct sweeper {
  const elf_program& program;
  ZydisDecoder decoder;
  scan_totals totals;
  uint32_t last_function[avx_report::feature_count];

  explicit sweeper(const elf_program& of) : program(of) {
    ZydisDecoderInit(&decoder,
                     of.is_64_bit ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                     of.is_64_bit ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
    ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
    // The start value must differ from unknown_function, or the first hit outside a known function
    // would look like a repeat and never be listed.
    std::fill(std::begin(last_function), std::end(last_function), unknown_function - 1);
  }

  // Drops only repeats in a row: hits in functions 7, 7, 9, 7 count 4 and list 7, 9, 7. scan_code
  // removes the remaining duplicates.
  void note(int feature, uint32_t function) {
    ++totals.counts[feature];
    if (last_function[feature] != function) {
      totals.functions[feature].push_back(function);
      last_function[feature] = function;
    }
  }

  void sweep(const piece& part) {
    const std::vector<function_symbol>& functions = program.functions;
    const code_section& section = *part.section;
    const uint64_t section_end = section.address + section.size;
    size_t next = part.first_function;  // the first function at or after the address
    size_t current = functions.size();  // the one the address is in
    uint64_t address = part.start;
    totals.code_bytes += part.end - part.start;
    ZydisDecodedInstruction instruction;
    while (address < part.end) {
      // Leaves next strictly past the address, which the resume step below relies on to move
      // forward. Where functions share an address, the last one becomes current.
      while (next < functions.size() && functions[next].address <= address) {
        current = next++;
      }
      uint32_t function = unknown_function;
      // A symbol of size 0 is taken to reach up to the next function. With a size, the end is
      // exclusive: a function at 0x1000 of size 0x20 does not own 0x1020.
      if (current < functions.size() &&
          (functions[current].size == 0 ||
           address < functions[current].address + functions[current].size)) {
        function = static_cast<uint32_t>(current);
      }
      const uint8_t* bytes = section.bytes + (address - section.address);
      // The limit is the section's end, not the piece's, so an instruction that starts in this
      // piece but runs past its end still decodes.
      if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes,
                                                      section_end - address, &instruction))) {
        // A function beyond the piece is not jumped to, since its bytes belong to another piece
        // and would be counted twice.
        const uint64_t resume = next < functions.size() && functions[next].address < part.end
                                    ? functions[next].address
                                    : address + 1;
        totals.undecodable_bytes += resume - address;
        address = resume;
        continue;
      }
      ++totals.instructions;
      const instruction_needs needs =
          needs_of(instruction.meta.isa_set, instruction.mnemonic, program.is_64_bit);
      for (int i = 0; i < needs.count; ++i) {
        note(needs.features[i], function);
      }
      if (needs.other != nullptr) {
        ++totals.others[needs.other];
      }
      totals.privileged += needs.privileged ? 1 : 0;
      address += instruction.length;
    }
  }
};

void merge(scan_totals& into, const scan_totals& from) {
  into.instructions += from.instructions;
  into.undecodable_bytes += from.undecodable_bytes;
  into.code_bytes += from.code_bytes;
  into.privileged += from.privileged;
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    into.counts[feature] += from.counts[feature];
    into.functions[feature].insert(into.functions[feature].end(), from.functions[feature].begin(),
                                   from.functions[feature].end());
  }
  for (const auto& other : from.others) {
    into.others[other.first] += other.second;
  }
}

struct shared_work {
  const std::vector<piece>* pieces;
  std::atomic<size_t> next{0};
};

struct worker {
  shared_work* work;
  sweeper* mine;
};

// The atomic increment hands each index to exactly one thread. Pieces are taken on demand, so a
// slow one does not hold up the rest.
void* take_pieces(void* context) {
  worker* self = static_cast<worker*>(context);
  const std::vector<piece>& pieces = *self->work->pieces;
  for (size_t index = self->work->next++; index < pieces.size(); index = self->work->next++) {
    self->mine->sweep(pieces[index]);
  }
  return nullptr;
}

// The cores this process may run on (taskset, a container's cpuset), not
// all the machine has.
unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  // Reached when the affinity call fails, as it can where the kernel's CPU mask is larger than
  // cpu_set_t.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
}

}  // namespace

// Zero threads means one per usable core. The thread count does not change the result, as counts
// are sums and the function lists end up sorted.
scan_totals scan_code(const elf_program& program, unsigned threads) {
  const std::vector<piece> pieces = cut(program);
  if (threads == 0) {
    threads = usable_cores();
  }
  // 16 threads for 3 pieces become 3; with no pieces it is still 1, so worker 0 exists for the
  // calling thread.
  threads = std::max(1u, static_cast<unsigned>(std::min<size_t>(threads, pieces.size())));
  shared_work work;
  work.pieces = &pieces;
  std::vector<sweeper> sweepers;
  sweepers.reserve(threads);
  std::vector<worker> workers;
  for (unsigned i = 0; i < threads; ++i) {
    sweepers.emplace_back(program);
  }
  // A separate loop, because the workers and threads hold pointers into these vectors, which must
  // not grow afterwards.
  for (unsigned i = 0; i < threads; ++i) {
    workers.push_back({&work, &sweepers[i]});
  }
  // A thread the system will not start leaves its share to the others.
  std::vector<pthread_t> started;
  for (unsigned i = 1; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, take_pieces, &workers[i]) == 0) {
      started.push_back(thread);
    }
  }
  // The calling thread is worker 0, so every piece is swept even if no other thread starts.
  take_pieces(workers.data());
  // All must finish before the merge reads their totals, and before the pieces and counter on this
  // stack go away.
  for (const pthread_t thread : started) {
    pthread_join(thread, nullptr);
  }
  scan_totals totals;
  for (sweeper& each : sweepers) {
    merge(totals, each.totals);
  }
  for (std::vector<uint32_t>& functions : totals.functions) {
    std::sort(functions.begin(), functions.end());
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
  }
  return totals;
}
