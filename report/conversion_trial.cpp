#include "conversion_trial.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "avx_report/convert/argb_to_uv.h"
#include "avx_report/cpu/cpu_flags.h"
#include "cpu/baseline_build.h"
#include "cpu/illegal_instruction_guard.h"
#include "report_output.h"

namespace {

constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr size_t argb_frame_bytes = static_cast<size_t>(frame_width) * frame_height * 4;
constexpr size_t chroma_plane_bytes = static_cast<size_t>(frame_width) * frame_height / 4;

struct trial_buffers {
  const uint8_t* argb_frame;
  uint8_t* u_plane;
  uint8_t* v_plane;
};

void convert_first_row_pair(void* context) {
  const trial_buffers* buffers = static_cast<const trial_buffers*>(context);
  avx_report::argb_rows_to_uv_avx2(buffers->argb_frame, frame_width * 4, buffers->u_plane,
                                   buffers->v_plane, frame_width);
}

}  // namespace

void run_conversion_trial() {
  if (avx_report::has_cpu_flag(avx_report::CPU_HAS_AVX2) == 0) {
    return;
  }
  printf("Attempting AVX2 YUV conversion\n");

  // calloc hands out blocks this large as fresh zero pages straight from the
  // OS, so the 9.3 MB cost nothing but the few pages the kernel touches.
  uint8_t* argb_frame = static_cast<uint8_t*>(calloc(argb_frame_bytes, 1));
  uint8_t* u_plane = static_cast<uint8_t*>(calloc(chroma_plane_bytes, 1));
  uint8_t* v_plane = static_cast<uint8_t*>(calloc(chroma_plane_bytes, 1));
  if (argb_frame == nullptr || u_plane == nullptr || v_plane == nullptr) {
    // Standard output is fully buffered: the report goes first, so that on a
    // terminal the message follows the lines it interrupts.
    flush_report();
    if (argb_frame == nullptr) {
      fprintf(
          stderr,
          "avx_report: cannot allocate the %d x %d ARGB frame (%lu bytes); conversion skipped\n",
          frame_width, frame_height, static_cast<unsigned long>(argb_frame_bytes));
    } else {
      fprintf(stderr, "avx_report: cannot allocate the %c plane (%lu bytes); conversion skipped\n",
              u_plane == nullptr ? 'U' : 'V', static_cast<unsigned long>(chroma_plane_bytes));
    }
    free(argb_frame);
    free(u_plane);
    free(v_plane);
    return;
  }

  // What is printed so far must reach the reader even if the kernel kills
  // the process in a way no guard can catch.
  flush_report();
  trial_buffers buffers = {argb_frame, u_plane, v_plane};
  if (run_catching_illegal_instruction(convert_first_row_pair, &buffers)) {
    printf("AVX2 YUV conversion complete, U = %d, V = %d\n", u_plane[0], v_plane[0]);
  } else {
    printf("AVX2 YUV conversion failed: illegal instruction\n");
  }
  free(argb_frame);
  free(u_plane);
  free(v_plane);
}
