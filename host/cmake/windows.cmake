# Dependencies of the Windows cross build. Debian has no MinGW builds of libsodium, Brotli or GLib:
# the Windows files use Win32 in their place (BCryptGenRandom, LCMapStringEx, MultiByteToWideChar)
# and the page is embedded uncompressed.

# Header-only libraries come from the build machine, but only they: the rest of /usr/include is
# Linux's C library, which must never shadow MinGW's.
set(VEXLOR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VEXLOR_HOST_HEADERS})
foreach(dir nlohmann boost)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install nlohmann-json3-dev and libboost1.81-dev")
  endif()
  if(NOT EXISTS ${VEXLOR_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${VEXLOR_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${VEXLOR_HOST_HEADERS})
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${VEXLOR_HOST_HEADERS})

# Windows 10 1809 is the oldest with pseudo consoles; wincon.h declares them only from this level.
add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000006 WINVER=0x0A00
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The updater needs libcurl and libsodium and restarts the POSIX way, the window runs on GLib:
# neither folder is built here yet.
set(VEXLOR_OTHER_PLATFORM_REGEX "_(posix|glib|sodium|gtk)\\.cpp$|/src/(update|window)/")
# SQLite from its single-file source (scripts/fetch-sqlite.sh), built as C with its own defaults.
set(VEXLOR_SQLITE_SOURCE "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
if(NOT EXISTS "${VEXLOR_SQLITE_SOURCE}/sqlite3.c")
  message(FATAL_ERROR "VEXLOR_SQLITE_SOURCE must name a folder with sqlite3.c: scripts/fetch-sqlite.sh makes one")
endif()
enable_language(C)
add_library(sqlite3 STATIC ${VEXLOR_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${VEXLOR_SQLITE_SOURCE})
target_compile_definitions(sqlite3 PRIVATE SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_THREADSAFE=1)
target_compile_options(sqlite3 PRIVATE -w)
set(VEXLOR_PLATFORM_LIBS sqlite3 ws2_32 mswsock bcrypt shell32 ole32 uuid)

# The window needs WebView2, which this build does not have yet: vexlor.exe serves the page and
# opens it in a browser window.
set(VEXLOR_WINDOW OFF CACHE BOOL "Build the desktop window (GTK 4 and WebKitGTK)" FORCE)

# The embedding tool runs during the build, so it is built for the build machine.
find_program(VEXLOR_NATIVE_CXX NAMES c++ g++ REQUIRED)
set(VEXLOR_EMBED_TOOL ${CMAKE_BINARY_DIR}/vexlor_embed_native)
add_custom_command(
  OUTPUT ${VEXLOR_EMBED_TOOL}
  COMMAND ${VEXLOR_NATIVE_CXX} -std=c++20 -O2 ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed.cpp -o ${VEXLOR_EMBED_TOOL}
    -lbrotlienc
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed.cpp
  COMMENT "Building the embedding tool for the build machine")
set(VEXLOR_EMBED_COMMAND ${VEXLOR_EMBED_TOOL} --store)
