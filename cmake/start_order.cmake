# App's code in the order a first start runs it. A start runs a few hundred kilobytes of App's code,
# spread over megabytes, and each page it touches brings its neighbours into memory; placed side by side
# at the front, the same code fills far fewer pages. The order is made here, at build time: App is
# linked once as it is, the start probe starts once on that link under valgrind, and
# scripts/start-order turns the functions it ran into a linker script for the program's link of App.
# Without valgrind, or when the traced start fails, App is linked in its usual order.
option(VELAN_START_ORDER "Place the code a first start runs at the front of App" ON)
if(VELAN_SANITIZE)
  # valgrind cannot run sanitised code.
  set(VELAN_START_ORDER OFF)
endif()
if(NOT VELAN_START_ORDER)
  return()
endif()
find_program(VELAN_VALGRIND valgrind)
if(NOT VELAN_VALGRIND)
  message(STATUS "valgrind not found (scripts/setup installs it): App is linked without its start order")
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(order_dir ${CMAKE_BINARY_DIR}/start-order)
set(order_script ${order_dir}/app_start_order.ld)
set(order_map ${order_dir}/libvelan_app.map)

# App as the program's link makes it, in the compiler's order, with the map of where each function went.
velan_app_program_library(velan_app_unordered)
set_target_properties(velan_app_unordered PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${order_dir})
target_link_options(velan_app_unordered PRIVATE LINKER:-Map=${order_map})

# The bench's start probe: the program's own start, ending once its first window has settled.
add_executable(velan_start_trace ${CMAKE_SOURCE_DIR}/bench/start/desktop_window.cpp)
target_link_libraries(velan_start_trace PRIVATE velan_runner xcb)
set_target_properties(velan_start_trace PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${order_dir})

# The program's other libraries are placed in the order the same traced start ran them. Their links
# cannot wait for a start of themselves, so the trace writes each one's order beside the script it was
# linked with (`<name>_start_order.next`), and scripts/build takes a changed order in and links again. A
# build made otherwise keeps the order it has: at first none, and the libraries link as they are.
set(VELAN_ORDERED_LIBRARIES velan_channels velan_runner)
set(order_outputs ${order_script})
set(order_also "")
foreach(library ${VELAN_ORDERED_LIBRARIES})
  set(library_script ${order_dir}/${library}_start_order.ld)
  if(NOT EXISTS ${library_script})
    file(WRITE ${library_script}
      "/* unordered: no start traced yet */\nSECTIONS\n{\n  .text.start :\n  {\n  }\n}\nINSERT BEFORE .text;\n")
  endif()
  # Each function in a section of its own, so that the link can place the ones a start runs.
  target_compile_options(${library} PRIVATE -ffunction-sections)
  target_link_options(${library} PRIVATE LINKER:-Map=${order_dir}/lib${library}.map LINKER:-T,${library_script})
  set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${library_script})
  list(APPEND order_outputs ${order_dir}/${library}_start_order.next)
  list(APPEND order_also --also $<TARGET_FILE:${library}> ${order_dir}/lib${library}.map
    ${order_dir}/${library}_start_order.next)
endforeach()

# Traced again only when App's objects change (the probe and the libraries are only needed built).
add_custom_command(OUTPUT ${order_outputs}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/start-order $<TARGET_FILE:velan_start_trace>
    $<TARGET_FILE:velan_app_unordered> ${order_map} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${order_script}
    ${order_also}
  DEPENDS $<TARGET_OBJECTS:velan_app> ${CMAKE_SOURCE_DIR}/scripts/start-order
  COMMENT "Tracing a first start for the code order of App and the program's libraries"
  VERBATIM)
add_custom_target(velan_app_start_order DEPENDS ${order_outputs})
add_dependencies(velan_app_start_order velan_app_unordered velan_start_trace velan_host_media velan_call_engine
  ${VELAN_ORDERED_LIBRARIES})

# The script inserts its section ahead of the default script's code.
add_dependencies(velan_app_program velan_app_start_order)
set_property(TARGET velan_app_program APPEND PROPERTY LINK_DEPENDS ${order_script})
target_link_options(velan_app_program PRIVATE LINKER:-T,${order_script})
