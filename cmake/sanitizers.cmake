# Sanitizer builds, each in its own build folder (./dev sanitize):
#   TINDLEWICK_SANITIZE=address  AddressSanitizer (with LeakSanitizer) and
#                                UndefinedBehaviorSanitizer over everything,
#                                whisper.cpp included.
#   TINDLEWICK_SANITIZE=thread   ThreadSanitizer over everything. whisper.cpp
#                                is built without OpenMP there: libgomp is not
#                                instrumented, so ThreadSanitizer would not see
#                                its barriers and would report every tensor
#                                handed between its workers.
# Both are optimised at -O1 with line tables only (-g1): enough for exact
# stack traces, and much quicker to build than the default -O2 -g.
# Must be included before whisper.cpp is added so that it is instrumented too.
set(TINDLEWICK_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE TINDLEWICK_SANITIZE PROPERTY STRINGS "" address thread)

if(TINDLEWICK_SANITIZE STREQUAL "address")
  # An undefined-behaviour report stops the process like an address report
  # does, so no report can pass as a green test.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -g1 -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
elseif(TINDLEWICK_SANITIZE STREQUAL "thread")
  # -Wno-tsan: GCC warns that it cannot instrument atomic_thread_fence; the
  # fences in question are ggml's, next to atomics that are instrumented.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1 -Wno-tsan)
  add_link_options(-fsanitize=thread)
  set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
elseif(NOT TINDLEWICK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TINDLEWICK_SANITIZE must be empty, address or thread, not '${TINDLEWICK_SANITIZE}'")
endif()
