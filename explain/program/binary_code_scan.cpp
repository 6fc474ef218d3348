// Each section is cut into pieces, which are shared out to threads. Zydis
// decodes in its minimal mode, which gives the ISA set; where it cannot
// decode, the sweep picks up again at the next function of its run, or at
// the next byte where no function follows.
//
// A run starts at the section's start or at a function's, where a sweep can
// begin knowing it is at an instruction, and is swept as one stream. Where
// no function starts for long (stripped code, a huge function) a run is cut
// again at fixed sizes, and such a cut may fall inside an instruction: the
// piece after it keeps its first instructions aside, uncounted, and once
// every piece is swept the stream of the piece before is followed past its
// end until it reaches one of their starts. From there both streams are
// the same, since where an instruction starts decides everything after it:
// the instructions before are the earlier stream's, those after the later
// piece's. x86 streams that start apart agree again within a few
// instructions; where they do not, the earlier stream goes on through the
// whole piece instead. The counts are those of one sweep through each run.
#include "binary_code_scan.h"

#include <Zydis/Zydis.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "cpu/baseline_build.h"
#include "file_mapping_guard.h"
#include "x86_isa_sets.h"

namespace {

// The instructions a piece cut at a fixed size keeps aside.
constexpr size_t kept_aside = 64;
constexpr uint32_t no_slot = UINT32_MAX;

struct piece {
  const code_section* section;
  uint64_t start;  // addresses: what it counts
  uint64_t end;
  uint64_t run_start;  // the run it is part of
  uint64_t run_end;
  uint32_t slot;  // where a piece cut at a fixed size keeps its results, or no_slot
  bool at_fixed_cut() const { return start != run_start; }
};

// One step of a sweep: an instruction, or bytes that are none, passed over.
struct step {
  uint64_t address;
  uint64_t next;
  uint32_t function;
  bool decoded;
  instruction_needs needs;
};

size_t first_after(const std::vector<function_symbol>& functions, uint64_t address) {
  return static_cast<size_t>(
      std::upper_bound(functions.begin(), functions.end(), address,
                       [](uint64_t a, const function_symbol& f) { return a < f.address; }) -
      functions.begin());
}

size_t first_from(const std::vector<function_symbol>& functions, uint64_t address) {
  return static_cast<size_t>(
      std::lower_bound(functions.begin(), functions.end(), address,
                       [](const function_symbol& f, uint64_t a) { return f.address < a; }) -
      functions.begin());
}

// A sweep through a run from any address in it: where it stands depends on
// the address alone.
class stream {
 public:
  stream(const elf_program& program, const ZydisDecoder& decoder, const piece& part,
         uint64_t address)
      : functions_(program.functions),
        decoder_(decoder),
        section_(*part.section),
        run_end_(part.run_end),
        is_64_bit_(program.is_64_bit),
        address_(address),
        next_(first_after(program.functions, address)),
        current_(program.functions.size()) {
    // Functions before the run are not its own.
    if (next_ > first_from(program.functions, part.run_start)) {
      current_ = next_ - 1;
    }
  }

  uint64_t address() const { return address_; }

  void take(step& out) {
    while (next_ < functions_.size() && functions_[next_].address <= address_) {
      current_ = next_++;
    }
    out.address = address_;
    out.function = unknown_function;
    if (current_ < functions_.size() &&
        (functions_[current_].size == 0 ||
         address_ - functions_[current_].address < functions_[current_].size)) {
      out.function = static_cast<uint32_t>(current_);
    }
    const uint64_t section_end = section_.address + section_.size;
    const uint8_t* bytes = section_.bytes + (address_ - section_.address);
    ZydisDecodedInstruction instruction;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder_, nullptr, bytes,
                                                    section_end - address_, &instruction))) {
      out.decoded = false;
      out.next = next_ < functions_.size() && functions_[next_].address < run_end_
                     ? functions_[next_].address
                     : address_ + 1;
    } else {
      out.decoded = true;
      out.needs = needs_of(instruction.meta.isa_set, instruction.mnemonic, is_64_bit_);
      out.next = address_ + instruction.length;
    }
    address_ = out.next;
  }

 private:
  const std::vector<function_symbol>& functions_;
  const ZydisDecoder& decoder_;
  const code_section& section_;
  uint64_t run_end_;
  bool is_64_bit_;
  uint64_t address_;
  size_t next_;     // the first function after the address
  size_t current_;  // the one the address is in, or functions_.size()
};

// Counts of steps, with each feature's functions listed once per run of
// steps in one function.
struct tally {
  scan_totals totals;
  uint32_t last_function[avx_report::feature_count];

  tally() { std::fill(std::begin(last_function), std::end(last_function), unknown_function - 1); }

  void count(const step& one) {
    if (!one.decoded) {
      totals.undecodable_bytes += one.next - one.address;
      return;
    }
    ++totals.instructions;
    for (int i = 0; i < one.needs.count; ++i) {
      const int feature = one.needs.features[i];
      ++totals.counts[feature];
      if (last_function[feature] != one.function) {
        totals.functions[feature].push_back(one.function);
        last_function[feature] = one.function;
      }
    }
    if (one.needs.other != nullptr) {
      ++totals.others[one.needs.other];
    }
    totals.privileged += one.needs.privileged ? 1 : 0;
  }
};

// What a piece cut at a fixed size leaves for the mending: its counts
// after the steps it kept aside, and those steps.
struct later_piece {
  tally counted;
  std::vector<step> aside;
};

// Runs cut at function starts at least piece_size apart, where there is
// one within twice that, and at piece_size where there is none.
std::vector<piece> cut(const elf_program& program, uint64_t piece_size, uint32_t& fixed_cuts) {
  std::vector<piece> pieces;
  const std::vector<function_symbol>& functions = program.functions;
  for (const code_section& section : program.code) {
    const uint64_t end = section.address + section.size;
    uint64_t start = section.address;
    uint64_t run_start = start;
    size_t run_first_piece = pieces.size();
    const auto end_run = [&](uint64_t at) {
      for (size_t i = run_first_piece; i < pieces.size(); ++i) {
        pieces[i].run_end = at;
      }
      run_first_piece = pieces.size();
      run_start = at;
    };
    while (end - start > piece_size) {
      const size_t next = first_from(functions, start + piece_size);
      if (next < functions.size() && functions[next].address < end &&
          functions[next].address - start < 2 * piece_size) {
        pieces.push_back({&section, start, functions[next].address, run_start, 0, no_slot});
        start = functions[next].address;
        end_run(start);
        continue;
      }
      pieces.push_back({&section, start, start + piece_size, run_start, 0, no_slot});
      start += piece_size;
    }
    pieces.push_back({&section, start, end, run_start, 0, no_slot});
    end_run(end);
  }
  for (piece& part : pieces) {
    if (part.at_fixed_cut()) {
      part.slot = fixed_cuts++;
    }
  }
  return pieces;
}

ZydisDecoder decoder_for(const elf_program& program) {
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder,
                   program.is_64_bit ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   program.is_64_bit ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
  return decoder;
}

struct shared_work {
  const elf_program* program;
  ZydisDecoder decoder;
  const std::vector<piece>* pieces;
  std::vector<uint64_t>* continuations;  // where each piece's stream goes on past its end
  std::vector<later_piece>* later;
  std::atomic<size_t> next{0};
  std::atomic<bool> file_changed{false};
};

struct worker {
  shared_work* work;
  tally mine;
};

// Sweeps a piece: every step from its start, or after the first
// kept_aside, which go aside, when it starts at a fixed cut.
void sweep(shared_work& work, size_t index, tally& into) {
  const piece& part = (*work.pieces)[index];
  std::vector<step>* aside = nullptr;
  tally* counted = &into;
  if (part.at_fixed_cut()) {
    later_piece& later = (*work.later)[part.slot];
    aside = &later.aside;
    aside->reserve(kept_aside);
    counted = &later.counted;
  }
  stream sweep(*work.program, work.decoder, part, part.start);
  step one;
  while (sweep.address() < part.end) {
    sweep.take(one);
    if (aside != nullptr && aside->size() < kept_aside) {
      aside->push_back(one);
    } else {
      counted->count(one);
    }
  }
  (*work.continuations)[index] = sweep.address();
}

void* take_pieces(void* context) {
  worker* self = static_cast<worker*>(context);
  shared_work& work = *self->work;
  const bool whole = run_guarded(work.program->image, work.program->image_size, [&] {
    for (size_t index = work.next++; index < work.pieces->size() && !work.file_changed;
         index = work.next++) {
      sweep(work, index, self->mine);
    }
  });
  if (!whole) {
    work.file_changed = true;
  }
  return nullptr;
}

// Each piece cut at a fixed size, in order, joined to the stream before it.
void mend(shared_work& work, tally& mended, std::vector<const tally*>& agreed) {
  const std::vector<piece>& pieces = *work.pieces;
  std::vector<uint64_t>& continuations = *work.continuations;
  for (size_t index = 1; index < pieces.size(); ++index) {
    const piece& part = pieces[index];
    if (!part.at_fixed_cut()) {
      continue;
    }
    const later_piece& later = (*work.later)[part.slot];
    stream before(*work.program, work.decoder, part, continuations[index - 1]);
    size_t at = 0;
    bool agree = false;
    step one;
    while (before.address() < part.end) {
      while (at < later.aside.size() && later.aside[at].address < before.address()) {
        ++at;
      }
      if (at < later.aside.size() && later.aside[at].address == before.address()) {
        agree = true;
        break;
      }
      before.take(one);
      mended.count(one);
    }
    if (agree) {
      for (; at < later.aside.size(); ++at) {
        mended.count(later.aside[at]);
      }
      agreed.push_back(&later.counted);
    } else {
      continuations[index] = before.address();
    }
  }
}

void merge(scan_totals& into, const scan_totals& from) {
  into.instructions += from.instructions;
  into.undecodable_bytes += from.undecodable_bytes;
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

// The cores this process may run on (taskset, a container's cpuset), not
// all the machine has.
unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
}

}  // namespace

scan_totals scan_code(const elf_program& program, unsigned threads) {
  // About as many bytes as a thread decodes in a few milliseconds.
  return scan_code(program, threads, uint64_t{1} << 18);
}

scan_totals scan_code(const elf_program& program, unsigned threads, uint64_t piece_size) {
  uint32_t fixed_cuts = 0;
  const std::vector<piece> pieces = cut(program, std::max<uint64_t>(piece_size, 1), fixed_cuts);
  std::vector<uint64_t> continuations(pieces.size());
  std::vector<later_piece> later(fixed_cuts);
  if (threads == 0) {
    threads = usable_cores();
  }
  threads = std::max(1u, static_cast<unsigned>(std::min<size_t>(threads, pieces.size())));
  shared_work work;
  work.program = &program;
  work.decoder = decoder_for(program);
  work.pieces = &pieces;
  work.continuations = &continuations;
  work.later = &later;
  std::vector<worker> workers(threads);
  for (worker& each : workers) {
    each.work = &work;
  }
  // A thread the system will not start leaves its share to the others.
  std::vector<pthread_t> started;
  for (unsigned i = 1; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, take_pieces, &workers[i]) == 0) {
      started.push_back(thread);
    }
  }
  take_pieces(workers.data());
  for (const pthread_t thread : started) {
    pthread_join(thread, nullptr);
  }
  scan_totals totals;
  tally mended;
  std::vector<const tally*> agreed;
  if (work.file_changed ||
      !run_guarded(program.image, program.image_size, [&] { mend(work, mended, agreed); })) {
    totals.complete = false;
    return totals;
  }
  for (const worker& each : workers) {
    merge(totals, each.mine.totals);
  }
  for (const tally* each : agreed) {
    merge(totals, each->totals);
  }
  merge(totals, mended.totals);
  for (const code_section& section : program.code) {
    totals.code_bytes += section.size;
  }
  for (std::vector<uint32_t>& functions : totals.functions) {
    std::sort(functions.begin(), functions.end());
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
  }
  return totals;
}
