# Writes lectorix.1 and lectorix-cli.1 into OUT_DIR from the one source
# SOURCE (see its head), with VERSION and DATE filled in:
#   cmake -DSOURCE=lectorix.man -DOUT_DIR=dir -DVERSION=1.0.0 -DDATE=2026-12-13 -P ManPages.cmake
cmake_minimum_required(VERSION 3.22)
file(STRINGS ${SOURCE} lines)
foreach(page lectorix lectorix-cli)
  # The source's own head (up to the first marker) explains the source only.
  set(text ".\\\" Made from docs/man/lectorix.man: edit that file, not this one.\n")
  set(for none)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.\\\\\" @(both|lectorix|lectorix-cli)$")
      set(for ${CMAKE_MATCH_1})
    elseif(for STREQUAL "both" OR for STREQUAL page)
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  string(TOUPPER ${page} upper)
  string(REPLACE "@PAGE@" "${upper}" text "${text}")
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "@DATE@" "${DATE}" text "${text}")
  file(WRITE ${OUT_DIR}/${page}.1 "${text}")
endforeach()
