# The sanitizers' settings for the tests' build (VELAN_SANITIZE). Every test program starts with
# them (tests/support/common/test_main.cpp) and passes them on to the programs it starts; options
# set in the environment come after them and win.
#
# AddressSanitizer: any report ends the program with a failure. The runtime of GCC 12 takes some
# blocks of an opened library's thread-local storage for ones of a glibc older than 2.25 and reads a
# wild range beside them, so the leak check at exit dies (GStreamer's plugins, opened when a video
# plays, are enough): intercept_tls_get_addr=0 keeps it from noting those blocks by hand. They are
# still scanned as the heap blocks they are, reached from each thread's table of them.
set(VELAN_ASAN_OPTIONS "halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_leaks=1:intercept_tls_get_addr=0:suppressions=${CMAKE_CURRENT_LIST_DIR}/asan.supp")
# LeakSanitizer: leaks found in the program's own code fail the run; see lsan.supp for what is not ours.
set(VELAN_LSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
# UndefinedBehaviorSanitizer: built not to recover, so a report ends the program; the stack says where.
set(VELAN_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/ubsan.supp")
