# Shared compile settings and helpers for the project's own targets.

add_library(qvmo_warnings INTERFACE)
target_compile_options(qvmo_warnings INTERFACE -Wall -Wextra -Werror -fno-omit-frame-pointer)
# GCC 12 reports false array-bounds and overflow warnings inside libstdc++'s string
# code at -O2 (more of them with precompiled headers), and false uninitialized
# reads in moved maps and variants once unity batches inline more; they stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qvmo_warnings INTERFACE -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=restrict
                         -Wno-error=maybe-uninitialized)
endif()

if(QVMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # clang links its runtime into each executable, whose own dlopen then binds to the
  # interceptor there without a relocation that image hooks could rebind; the shared
  # runtime keeps the calls going through the symbol table, as GCC's does. The fuzz
  # targets load no images and keep the static runtime libFuzzer is built for.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT QVMO_FUZZ)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
                    OUTPUT_VARIABLE qvmo_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(qvmo_asan_runtime_dir ${qvmo_asan_runtime} DIRECTORY)
    add_link_options(-shared-libasan -Wl,-rpath,${qvmo_asan_runtime_dir})
  endif()
endif()
if(QVMO_TSAN)
  # GCC warns that it cannot instrument fences (the crash handler's signal-safe
  # publication uses one); the warning is no fault of ours.
  add_compile_options(-fsanitize=thread $<$<CXX_COMPILER_ID:GNU>:-Wno-error=tsan>)
  add_link_options(-fsanitize=thread)
endif()

set(QVMO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/qvmo_version.h.in ${QVMO_GENERATED_DIR}/qvmo_version.h @ONLY)

# qvmo_glob_sources(<var> <dir>...): the .cpp files below the folders, so that a
# new file needs no edit of a shared CMakeLists.
function(qvmo_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A layer sees the folders it may use and no more (platform knows nothing above
# it, the agent knows platform, the console knows platform and the agent's public
# headers). Each layer gets an include root of its own in the build tree holding
# links to those folders and headers, so that an include reaching across layers
# finds nothing and fails to build. A folder that does not exist yet is linked
# all the same and is seen once it appears.
set(QVMO_LAYER_DIR ${CMAKE_BINARY_DIR}/layers)
set(QVMO_LAYER_platform platform)
set(QVMO_LAYER_agent platform RVSAppAgent)
set(QVMO_LAYER_console platform app charts appmon netmon alarms account
    RVSAppAgent/RVSAppAgent.h RVSAppAgent/RVSAppAgentHost.h)
set(QVMO_LAYER_fake-service platform tools/fake-service)
foreach(layer platform agent console fake-service)
  file(REMOVE_RECURSE ${QVMO_LAYER_DIR}/${layer})
  foreach(path IN LISTS QVMO_LAYER_${layer})
    get_filename_component(parent ${QVMO_LAYER_DIR}/${layer}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${QVMO_LAYER_DIR}/${layer}/${path} SYMBOLIC)
  endforeach()
endforeach()

# Unity builds: each target's sources compile in batches, one translation unit
# a batch, so that the headers they share are parsed once a batch. Names at file
# scope (anonymous namespaces included) meet those of the batch's other files.
option(QVMO_UNITY_BUILD "Compile each target's sources in batches" ON)
set(QVMO_UNITY_BATCH 8 CACHE STRING "Source files in one unity batch")
# Smaller batches for the console, whose sources change most often: touching one
# recompiles its whole batch, and a batch of 8 of them alone took most of the
# half minute a rebuild may take.
set(QVMO_CONSOLE_UNITY_BATCH 4 CACHE STRING "Console source files in one unity batch")
# The platform layer changes least and its sources share the most of the
# standard library: batches of 16 parse it half as often.
set(QVMO_PLATFORM_UNITY_BATCH 16 CACHE STRING "Platform source files in one unity batch")
# In a batch every source is an included file, so GCC takes each class of a
# file's anonymous namespace (test fixtures among them) for a header's.
if(QVMO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qvmo_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Under clang precompiled headers pay (a console batch of 4 compiles in about 60%
# of the CPU, a test folder in about 80%); GCC took as long to load them as to parse.
option(QVMO_PCH "Precompile the headers that many sources share (clang only)" ON)
if(QVMO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QVMO_USE_PCH ON)
else()
  set(QVMO_USE_PCH OFF)
endif()

# qvmo_unity_skip(<file>...): files (below the source root) compiled on their own,
# for the few whose file-scope names meet another file's in a batch.
function(qvmo_unity_skip)
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qvmo_own_target(<target> [LAYER <layer>]): warnings, generated headers, unity
# batches, and the include root of the layer (the whole tree for tests, tools and
# benchmarks).
function(qvmo_own_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER" "")
  if(arg_LAYER)
    target_include_directories(${target} PRIVATE ${QVMO_LAYER_DIR}/${arg_LAYER})
  else()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${QVMO_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE qvmo_warnings)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QVMO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${QVMO_UNITY_BATCH})
endfunction()

# lld links the test executables, each holding the whole console, several times
# faster than the default linker.
option(QVMO_LLD "Link with lld when it is installed" ON)
find_program(QVMO_LLD_PROGRAM ld.lld)
if(QVMO_LLD AND QVMO_LLD_PROGRAM)
  # Build ids as the default linker writes them: the agent and the crash records
  # compare 20-byte ids, where lld would write 8.
  add_link_options(-fuse-ld=lld -Wl,--build-id=sha1)
endif()

# qvmo_link_whole(<target> <library>...): every object of the libraries, as the
# app is linked: classes and guards that register themselves at load and are
# reached only by name would otherwise be left out.
function(qvmo_link_whole target)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
      set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
    endif()
  endforeach()
endfunction()
