# What the build takes from the system. When a piece is missing, the
# configure step stops with a message that names the Debian package holding
# it and the scripts/deps purpose that installs it with everything else the
# build needs, instead of CMake's own "Could not find ...".

# The scripts/deps purpose of this build; each preset sets it. Unset, a
# message names the purpose that first needs the missing piece.
set(CASSDEC_DEPS "" CACHE STRING "The scripts/deps purpose that installs what this build needs")

function(cassdec_missing what package purpose)
  if(CASSDEC_DEPS)
    set(purpose "${CASSDEC_DEPS}")
  endif()
  message(FATAL_ERROR "${what} was not found. On Debian and Ubuntu it is in the package ${package}: "
                      "`scripts/deps ${purpose}`, run in the source directory, installs it and "
                      "everything else this build needs. README's Requirements says what to install elsewhere.")
endfunction()

# find_package(NAME [VERSION]) that stops, naming PACKAGE and PURPOSE, when
# the package is not found; WHAT says what it is. (Its imported targets
# belong to the directory, so they outlive the function.)
function(cassdec_find_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;WHAT;PACKAGE;PURPOSE" "")
  find_package(${name} ${arg_VERSION} QUIET)
  if(NOT ${name}_FOUND)
    set(what "${arg_WHAT} (the CMake package ${name}")
    if(arg_VERSION)
      string(APPEND what ", ${arg_VERSION} or later")
    endif()
    cassdec_missing("${what})" ${arg_PACKAGE} ${arg_PURPOSE})
  endif()
endfunction()

# find_program(VAR NAMES ...) that stops, naming PACKAGE and PURPOSE, when
# none of the names is found. WHAT says what it is, when not just a program.
function(cassdec_find_program var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHAT;PACKAGE;PURPOSE" "NAMES")
  find_program(${var} NAMES ${arg_NAMES})
  if(NOT ${var})
    list(JOIN arg_NAMES ", " names)
    if(arg_WHAT)
      set(names "${arg_WHAT} (${names})")
    else()
      set(names "The program ${names}")
    endif()
    cassdec_missing("${names}" ${arg_PACKAGE} ${arg_PURPOSE})
  endif()
endfunction()

# The C++ compiler and Ninja, checked before project() looks for them. Only
# the compilers this project's presets name are checked; one given in CXX or
# by a toolchain file is left to CMake (the toolchain file checks its own).
function(cassdec_find_build_tools)
  if(NOT CMAKE_TOOLCHAIN_FILE AND NOT DEFINED ENV{CXX})
    if(NOT CMAKE_CXX_COMPILER)
      cassdec_find_program(CASSDEC_CXX NAMES c++ g++ clang++ WHAT "A C++ compiler" PACKAGE g++ PURPOSE release)
    elseif(CMAKE_CXX_COMPILER MATCHES "(^|/)clang\\+\\+$")
      cassdec_find_program(CASSDEC_CXX NAMES ${CMAKE_CXX_COMPILER} WHAT "The C++ compiler" PACKAGE clang PURPOSE fuzz)
    endif()
  endif()
  if(CMAKE_GENERATOR STREQUAL "Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    cassdec_find_program(CASSDEC_NINJA NAMES ninja-build ninja WHAT "Ninja" PACKAGE ninja-build PURPOSE release)
  endif()
endfunction()
