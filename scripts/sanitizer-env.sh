# Sourced, not run: `source scripts/sanitizer-env.sh address|thread` sets the
# sanitizer run-time options of a `./dev sanitize` run, so that a test binary
# of build-asan/ or build-tsan/ can also be run by hand the same way:
#   source scripts/sanitizer-env.sh thread
#   scripts/test-session.sh build-tsan/tests/audio/audio_tests
# Every report ends the process with a failing exit code, so no report can
# pass as a green test.
_tw_sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizers"
case "${1:-address}" in
  address)
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_odr_violation=2:print_summary=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$_tw_sanitizers/ubsan.supp:print_suppressions=0"
    export LSAN_OPTIONS="suppressions=$_tw_sanitizers/lsan.supp:print_suppressions=0"
    ;;
  thread)
    export TSAN_OPTIONS="halt_on_error=1:exitcode=88:second_deadlock_stack=1:suppressions=$_tw_sanitizers/tsan.supp:print_suppressions=0"
    ;;
  *)
    echo "sanitizer-env.sh: unknown sanitizer '$1' (address or thread)" >&2
    return 2
    ;;
esac
unset _tw_sanitizers
