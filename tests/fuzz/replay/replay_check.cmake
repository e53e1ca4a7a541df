# Run by ctest in the sanitizers' build: the replay's main (replay_main.cpp) around a harness that
# fails on purpose (replay_check_fuzz.cpp). A replay passes only when it ran inputs and none failed;
# a failing input, whether a seed or a mutant of one, fails it and is saved where it says.
# Inputs: PROGRAM, WORK (a folder of its own, emptied first).

file(REMOVE_RECURSE "${WORK}")
set(failures "")

# replay_check(NAME <name> MODE <mode> [SEEDS <text>...] [NO_FOLDER] [ARGS <arg>...] PASS|FAIL
#              SAYS <regex> [SAVED <kind> <hex regex of the saved bytes>])
function(replay_check)
  cmake_parse_arguments(C "PASS;FAIL;NO_FOLDER" "NAME;MODE;SAYS" "SEEDS;ARGS;SAVED" ${ARGN})
  set(dir "${WORK}/${C_NAME}")
  file(MAKE_DIRECTORY "${dir}/seeds" "${dir}/found")
  set(n 0)
  foreach(seed IN LISTS C_SEEDS)
    math(EXPR n "${n} + 1")
    file(WRITE "${dir}/seeds/seed-${n}" "${seed}")
  endforeach()
  set(folders "${dir}/seeds")
  if(C_NO_FOLDER)
    set(folders "")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VELAN_REPLAY_CHECK=${C_MODE} QT_QPA_PLATFORM=offscreen
    "${PROGRAM}" -artifact_prefix=${dir}/found/ ${C_ARGS} ${folders}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(said "${out}${err}")
  set(wrong "")
  if(C_PASS AND NOT status EQUAL 0)
    set(wrong "failed (${status}) where it should pass")
  elseif(C_FAIL AND status EQUAL 0)
    set(wrong "passed where it should fail")
  elseif(NOT said MATCHES "${C_SAYS}")
    set(wrong "did not say '${C_SAYS}'")
  endif()
  file(GLOB saved "${dir}/found/*")
  if(NOT wrong AND C_SAVED)
    list(GET C_SAVED 0 kind)
    list(GET C_SAVED 1 bytes)
    list(LENGTH saved count)
    if(NOT count EQUAL 1)
      set(wrong "saved ${count} inputs where it should save one")
    else()
      get_filename_component(name "${saved}" NAME)
      file(READ "${saved}" hex HEX)
      if(NOT name MATCHES "^${kind}-[0-9a-f]+$")
        set(wrong "saved the input as ${name}, not as a ${kind}")
      elseif(NOT hex MATCHES "${bytes}")
        set(wrong "saved ${hex}, not the input that failed (${bytes})")
      elseif(NOT said MATCHES "the input that failed is saved in ${saved}")
        set(wrong "did not say where it saved the input")
      endif()
    endif()
  elseif(NOT wrong AND saved)
    set(wrong "saved ${saved} though no input failed")
  endif()
  if(wrong)
    set(failures "${failures}\n---- ${C_NAME}: the replay ${wrong}:\n${said}" PARENT_SCOPE)
  endif()
endfunction()

# The hex of "heap", "signed", "abort", "hang".
replay_check(NAME seeds-that-pass MODE seeds SEEDS "a fine input" "another" ARGS -max_total_time=0 PASS
  SAYS "replay: 2 seeds and 0 inputs mutated")
replay_check(NAME mutants-that-pass MODE seeds SEEDS "a fine input" ARGS -max_total_time=60 -runs=300 PASS
  SAYS "replay: 1 seeds and 299 inputs mutated")
replay_check(NAME empty-seed-folder MODE seeds ARGS -max_total_time=1 FAIL SAYS "hold no input")
replay_check(NAME no-seed-folder MODE seeds NO_FOLDER ARGS -max_total_time=1 FAIL SAYS "no seed folder given")
replay_check(NAME missing-seed-folder MODE seeds ARGS -max_total_time=1 ${WORK}/nowhere FAIL
  SAYS "no seed folder or file .*nowhere")
replay_check(NAME unknown-option MODE seeds SEEDS "fine" ARGS -max_total_tim=1 FAIL SAYS "unknown option")
replay_check(NAME heap-overflow MODE seeds SEEDS "fine" "heap!" ARGS -max_total_time=0 FAIL
  SAYS "AddressSanitizer: heap-buffer-overflow" SAVED crash "^6865617021$")
replay_check(NAME undefined-behaviour MODE seeds SEEDS "signed" ARGS -max_total_time=0 FAIL
  SAYS "runtime error: signed integer overflow" SAVED crash "^7369676e6564$")
replay_check(NAME abort MODE seeds SEEDS "abort" ARGS -max_total_time=0 FAIL SAYS "replay: the input that failed"
  SAVED crash "^61626f7274$")
replay_check(NAME timeout MODE seeds SEEDS "hang" ARGS -max_total_time=0 -timeout=1 FAIL SAYS "ran past its time"
  SAVED timeout "^68616e67$")
# Only a mutant holds 0xff, and only the dictionary's word brings the word.
replay_check(NAME mutant MODE mutants SEEDS "plain text" "more text" ARGS -max_total_time=60 -runs=200000 FAIL
  SAYS "replay: the input that failed" SAVED crash "^(..)*ff")
file(WRITE "${WORK}/words.dict" "# a word\nword=\"replay-dictionary-word\"\n")
replay_check(NAME dictionary MODE dictionary SEEDS "plain text" ARGS -max_total_time=60 -runs=200000
  -dict=${WORK}/words.dict FAIL SAYS "replay: the input that failed" SAVED crash "7265706c61792d64696374696f6e6172792d776f7264")
replay_check(NAME dictionary-not-asked MODE dictionary SEEDS "plain text" ARGS -max_total_time=60 -runs=3000 PASS
  SAYS "replay: 1 seeds and 2999 inputs")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
