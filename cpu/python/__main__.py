"""python3 -m avx_report: the report's detection lines, as avx_report
prints them (the Haswell check, the flag set, the custom checks), from the
library this module loads. The conversion trial is the program's alone."""
import sys

import avx_report

HASWELL = {True: "This CPU supports ISA extensions introduced in Haswell",
           False: "This CPU does not support all ISA extensions introduced in Haswell"}


def has(answer, feature):
    return "This CPU %s %s support according to libyuv" % ("has" if answer else "doesn't have", feature)


def main():
    avx_report.set_diagnostics_callback(print)
    print(HASWELL[avx_report.haswell_features_available()])
    avx = avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX)
    print(has(avx, "AVX"))
    print(has(avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX2), "AVX2"))
    print("Custom AVX check returns: %d" % avx_report.custom_avx_check())
    print("Custom AVX2 check returns: %d" % avx_report.custom_avx2_check())
    avx_report.set_diagnostics_callback(None)
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
