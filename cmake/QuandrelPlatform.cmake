# Source and test files that are built on one kind of system only, relative to the source root.
# Every folder's file(GLOB ...) goes through quandrel_filter_platform_sources, so a new
# system-specific file is one line in one of these lists. In C++, Q_OS_WIN / Q_OS_LINUX (or
# _WIN32 / __linux__ where Qt is not included) tell the systems apart.
set(QUANDREL_LINUX_ONLY_FILES
  platform/dir_listing_linux.cpp
  platform/eject_linux.cpp
  platform/mount_table.cpp
  platform/ansi_text_linux.cpp
  platform/scan_threads_linux.cpp
  ui/DriveList.cpp
  tests/ui/drive_list_linux_test.cpp
  tests/platform/dir_listing_test.cpp
  tests/platform/eject_test.cpp
  tests/platform/scan_threads_test.cpp
  tests/support/temp_tree.cpp
  tests/support/little_memory.cpp
  tests/index/index_kill_test.cpp
  index/pg_connection.cpp
  index/team_library.cpp
  index/team_search.cpp
  tests/support/pg_server.cpp
  tests/support/pg_fixture.cpp
  tests/index/team_library_test.cpp
  tests/cli/team_library_cli_test.cpp
  tests/support/headless_dom.cpp
  tests/browser/site_browser_test.cpp
  tests/browser/site_space_browser_test.cpp
  tests/export/encoding_test.cpp
  tests/cli/encoding_output_test.cpp
)
set(QUANDREL_WIN32_ONLY_FILES
  platform/dir_listing_win32.cpp
  platform/eject_win32.cpp
  platform/ansi_text_win32.cpp
  platform/scan_threads_win32.cpp
  ui/DriveList_win32.cpp
  tests/platform/win32_listing_test.cpp
  tests/platform/win32_eject_test.cpp
  tests/export/win32_csv_test.cpp
  tests/ui/drive_list_win32_test.cpp
  tests/support/temp_tree_win32.cpp
)

# Removes from the list in `var` the files that belong to the other system.
function(quandrel_filter_platform_sources var)
  if(WIN32)
    set(other ${QUANDREL_LINUX_ONLY_FILES})
  else()
    set(other ${QUANDREL_WIN32_ONLY_FILES})
  endif()
  set(kept)
  foreach(file IN LISTS ${var})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
    if(NOT relative IN_LIST other)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
