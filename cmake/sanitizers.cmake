# Sanitizer builds, each in its own build folder (./dev sanitize):
#   TINDLEWICK_SANITIZE=address  AddressSanitizer (with LeakSanitizer) and
#                                UndefinedBehaviorSanitizer over everything,
#                                whisper.cpp included.
#   TINDLEWICK_SANITIZE=thread   ThreadSanitizer over our own code. whisper.cpp
#                                is built without OpenMP and without the
#                                instrumentation: ggml's thread pool spins on
#                                atomics between the steps of every graph, and
#                                instrumented that spinning makes one
#                                transcription take minutes. Its threads still
#                                start through the instrumented pthread_create
#                                and its memory calls are still seen.
# Instrumented code is optimised at -O1 with line tables only (-g1): enough
# for exact stack traces, and much quicker to build than the default -O2 -g.
# Include this before whisper.cpp is added, and call
# tw_instrument_own_code() after it.
set(TINDLEWICK_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE TINDLEWICK_SANITIZE PROPERTY STRINGS "" address thread)

if(TINDLEWICK_SANITIZE STREQUAL "address")
  # An undefined-behaviour report stops the process like an address report
  # does, so no report can pass as a green test.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1 -g1 -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
elseif(TINDLEWICK_SANITIZE STREQUAL "thread")
  add_link_options(-fsanitize=thread)
  set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
elseif(NOT TINDLEWICK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TINDLEWICK_SANITIZE must be empty, address or thread, not '${TINDLEWICK_SANITIZE}'")
endif()

# Instruments every target defined after this call (our areas, tests, fuzz
# harnesses) where the instrumentation is not already global.
macro(tw_instrument_own_code)
  if(TINDLEWICK_SANITIZE STREQUAL "thread")
    # -Wno-tsan: GCC warns where it cannot instrument atomic_thread_fence.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1 -Wno-tsan)
  endif()
endmacro()
