# Which rooms each room may use: its arrows point one way, and the build holds every room to them
# twice. At configure time, a room whose libraries reach a room outside its arrows fails the
# configuration; at build time, check_room_includes.cmake fails the build when a file includes a
# header of a room that its room does not use.
set(platform_os_may_use "")
set(platform_ipc_may_use os)
set(platform_gl_may_use "")
set(platform_hlsl_may_use "")
set(platform_d3d_may_use gl hlsl)
set(platform_window_may_use os)
set(platform_devices_may_use os)
set(platform_simulated_may_use devices os)

# The platform rooms that `target` links, directly or through other rooms.
function(orvane_rooms_reached target out)
  set(reached "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS direct interface)
      if(dependency MATCHES "^platform_([a-z]+)$" AND NOT CMAKE_MATCH_1 IN_LIST reached
         AND CMAKE_MATCH_1 IN_LIST ORVANE_PLATFORM_ROOMS)
        list(APPEND reached ${CMAKE_MATCH_1})
        list(APPEND pending ${dependency})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# The rooms a room may reach: its arrows, and theirs.
function(orvane_rooms_allowed room out)
  set(allowed "")
  set(pending ${platform_${room}_may_use})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT current IN_LIST allowed)
      list(APPEND allowed ${current})
      list(APPEND pending ${platform_${current}_may_use})
    endif()
  endwhile()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

set(room_table ${CMAKE_CURRENT_BINARY_DIR}/room_table.cmake)
file(WRITE ${room_table} "set(ORVANE_PLATFORM_ROOMS ${ORVANE_PLATFORM_ROOMS})\n")
set(room_files "")
foreach(room IN LISTS ORVANE_PLATFORM_ROOMS)
  orvane_rooms_reached(platform_${room} reached)
  orvane_rooms_allowed(${room} allowed)
  foreach(other IN LISTS reached)
    if(NOT other IN_LIST allowed)
      message(FATAL_ERROR "platform_${room} links platform_${other}, which the room ${room} may not use "
                          "(it may use: ${allowed})")
    endif()
  endforeach()
  file(APPEND ${room_table} "set(platform_${room}_may_use ${allowed})\n")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/include/*.hpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${room}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${room}/src/*.hpp)
  list(APPEND room_files ${files})
endforeach()

set(stamp ${CMAKE_CURRENT_BINARY_DIR}/room_includes.stamp)
add_custom_command(OUTPUT ${stamp}
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -DTABLE=${room_table} -DSTAMP=${stamp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_room_includes.cmake
  DEPENDS ${room_files} ${room_table} ${CMAKE_CURRENT_SOURCE_DIR}/check_room_includes.cmake
  COMMENT "Checking the platform rooms' includes" VERBATIM)
add_custom_target(platform_room_includes ALL DEPENDS ${stamp})

# The check itself, on a room that includes a header of a room it does not use.
add_test(NAME platform_room_includes.RefusesAnIncludeOfAnUnusedRoom
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/testing/room_fixture
                 -DTABLE=${CMAKE_CURRENT_SOURCE_DIR}/testing/room_fixture/room_table.cmake
                 -DSTAMP=${CMAKE_CURRENT_BINARY_DIR}/room_fixture.stamp
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_room_includes.cmake)
set_tests_properties(platform_room_includes.RefusesAnIncludeOfAnUnusedRoom PROPERTIES
                     PASS_REGULAR_EXPRESSION "os/src/uses_ipc.cpp: includes platform/ipc/, of the room ipc.*os/src/uses_ipc.cpp: includes \\.\\./\\.\\./ipc/src/uses_os.cpp, outside the room os")
