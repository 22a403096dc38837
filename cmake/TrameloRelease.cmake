# Which update key and server address the program carries, and whether it is
# a release.
#
# A development build carries the key whose secret half is committed in
# tests/data/update/dev-signing.key and a server on this machine, and says so:
# its version reads "... 开发版" and its zip is named "...-dev-win64.zip".
#
# A release (TRAMELO_RELEASE=ON) takes both from the release settings file
# named by TRAMELO_RELEASE_SETTINGS (see cmake/release-settings.example.cmake)
# and refuses to configure with the development key, a key that is not one,
# or a server address that is not https: anyone who can answer the version
# check of such a build could otherwise hand it a program to run.
#
# Usable as a script too, which is how its checks are tested:
#   cmake -DTRAMELO_RELEASE_SETTINGS=FILE -P cmake/TrameloRelease.cmake
# ends with an error naming what is wrong, or prints the key and address.

set(TRAMELO_DEV_UPDATE_PUBLIC_KEY "6fa304c83fbda4e97355b4d31e44970e38a5055c82e9df62ba490180e510f222")
set(TRAMELO_DEV_SERVER_URL "http://127.0.0.1:8000")

# tramelo_read_release_settings(FILE KEY_VAR URL_VAR): the two values the file
# sets (TRAMELO_UPDATE_PUBLIC_KEY, TRAMELO_SERVER_URL), each empty when unset.
function(tramelo_read_release_settings file key_var url_var)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "release settings file not found: ${file}")
  endif()
  unset(TRAMELO_UPDATE_PUBLIC_KEY)
  unset(TRAMELO_SERVER_URL)
  include("${file}")
  set(${key_var} "${TRAMELO_UPDATE_PUBLIC_KEY}" PARENT_SCOPE)
  set(${url_var} "${TRAMELO_SERVER_URL}" PARENT_SCOPE)
endfunction()

# tramelo_release_problem(KEY URL OUT_VAR): why KEY and URL cannot make a
# release, or empty when they can.
function(tramelo_release_problem key url out_var)
  string(TOLOWER "${key}" key_lower)
  set(problem "")
  if(NOT key_lower MATCHES "^[0-9a-f]+$")
    set(problem "the update key is missing or not hex: set TRAMELO_UPDATE_PUBLIC_KEY (64 hex digits, printed by tramelo-sign)")
  else()
    string(LENGTH "${key_lower}" key_length)
    if(NOT key_length EQUAL 64)
      set(problem "the update key has ${key_length} hex digits, not 64")
    elseif(key_lower STREQUAL TRAMELO_DEV_UPDATE_PUBLIC_KEY)
      set(problem "the update key is the development key, whose secret half is in the repository")
    endif()
  endif()
  if(NOT problem)
    # The whole address: a host (and port), then at most a path without blanks.
    if(NOT url MATCHES "^https://[A-Za-z0-9._-]+(:[0-9]+)?(/[^ \t]*)?$")
      set(problem "the server address '${url}' is not an https address")
    endif()
  endif()
  set(${out_var} "${problem}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT TRAMELO_RELEASE_SETTINGS)
    message(FATAL_ERROR "release: no release settings (-DTRAMELO_RELEASE_SETTINGS=FILE)")
  endif()
  tramelo_read_release_settings("${TRAMELO_RELEASE_SETTINGS}" key url)
  tramelo_release_problem("${key}" "${url}" problem)
  if(problem)
    message(FATAL_ERROR "release: refused: ${problem}")
  endif()
  message(STATUS "release: key ${key}, server ${url}")
  return()
endif()

option(TRAMELO_RELEASE "Build a release: key and server from TRAMELO_RELEASE_SETTINGS" OFF)
set(TRAMELO_RELEASE_SETTINGS "" CACHE FILEPATH "Release settings file (update key and server address)")

if(TRAMELO_RELEASE)
  if(NOT TRAMELO_RELEASE_SETTINGS)
    message(FATAL_ERROR "A release build needs TRAMELO_RELEASE_SETTINGS, the file with the "
      "release update key and the https server address (see cmake/release-settings.example.cmake)")
  endif()
  tramelo_read_release_settings("${TRAMELO_RELEASE_SETTINGS}" key url)
  tramelo_release_problem("${key}" "${url}" problem)
  if(problem)
    message(FATAL_ERROR "Release refused: ${problem} (settings: ${TRAMELO_RELEASE_SETTINGS})")
  endif()
  set(TRAMELO_UPDATE_PUBLIC_KEY "${key}" CACHE STRING "" FORCE)
  set(TRAMELO_DEFAULT_SERVER_URL "${url}" CACHE STRING "" FORCE)
  set(TRAMELO_BUILD_KIND release)
else()
  # A development build always carries the development key and server: a
  # key set by hand without the release checks would make a build that looks
  # like a release and is not checked as one.
  set(TRAMELO_UPDATE_PUBLIC_KEY "${TRAMELO_DEV_UPDATE_PUBLIC_KEY}" CACHE STRING "" FORCE)
  set(TRAMELO_DEFAULT_SERVER_URL "${TRAMELO_DEV_SERVER_URL}" CACHE STRING "" FORCE)
  set(TRAMELO_BUILD_KIND dev)
endif()
mark_as_advanced(TRAMELO_UPDATE_PUBLIC_KEY TRAMELO_DEFAULT_SERVER_URL)
