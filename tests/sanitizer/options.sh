# Sourced by test.sh before the suite of the sanitizer build runs: the first
# finding ends its test with the stack; leaks are findings too. Leaks of the
# system libraries underneath are suppressed, each with its reason, in
# lsan.supp. The programs the tests start inherit the same options.
sanitizer_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$sanitizer_folder/lsan.supp:print_suppressions=0
unset sanitizer_folder
