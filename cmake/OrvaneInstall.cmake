# The installed layout. Every file of an installation is found by appending a relative path to
# its install path (the prefix, as the machine key store names it), so the prefix holds the
# folders the runtime looks in: bin/, lib/, driver/, config/ and shader/ (the display window's
# shaders, <library folder>/../shader).

# Folders a umask could leave group-writable are refused as install folders at run time.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(orvane_kernel_libraries detnet lmknet-a lmknet-b lmknet-c lmknet-d lmknet-e lmknet-f)
install(TARGETS trackd regclaim RUNTIME DESTINATION bin)
install(TARGETS viewcore panelscan entryshim cfgbridge ${orvane_kernel_libraries} LIBRARY DESTINATION lib)
# The camera capture module: found beside the library that opens a camera, or in lib/ beside
# the bin/ folder of the program that does.
install(TARGETS orvane_v4l2_capture LIBRARY DESTINATION lib)
# hwprep finds the lib folder beside its own six-letter folder.
install(TARGETS hwprep LIBRARY DESTINATION driver)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/openxr_api_v1/openxr_zkt/display_window/shader/ DESTINATION shader)
# The runtime manifest that regclaim names; its library path is relative to the manifest, so
# the installation works at any prefix.
install(FILES ${PROJECT_SOURCE_DIR}/tools/regclaim/zkt-openxr-runtime.json DESTINATION config)

# orvane_install_link(<folder> <name> <target path below the prefix>): a relative symbolic
# link, so that a staged (DESTDIR) installation points into itself.
function(orvane_install_link folder name target)
  file(RELATIVE_PATH relative /${folder} /${target})
  set(link ${CMAKE_BINARY_DIR}/install-links/${folder}/${name})
  get_filename_component(link_folder ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_folder})
  file(CREATE_LINK ${relative} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${folder})
endfunction()

# The face tracker loads its kernel libraries from the network folders under config/dict.
orvane_install_link(config/dict/sod/mod/win/x64/sod_tvm libdetnet_win_x64_CPU.so lib/libdetnet.so)
foreach(model IN LISTS orvane_kernel_libraries)
  if(model MATCHES "^lmknet-")
    orvane_install_link(config/dict/dan/mod/win/x64/dan_tvm lib${model}_win_x64_CPU.so lib/lib${model}.so)
  endif()
endforeach()
# The usual folder of OpenXR runtime manifests, for tools that list the runtimes there.
orvane_install_link(share/openxr/1 zkt-openxr-runtime.json config/zkt-openxr-runtime.json)

# Last, once the files are in place: the machine key store gets the install path unless it
# already names an installation.
install(CODE "
  execute_process(COMMAND \"$<TARGET_FILE:installkey>\" \"\${CMAKE_INSTALL_PREFIX}\" RESULT_VARIABLE orvane_key_result)
  if(NOT orvane_key_result EQUAL 0)
    message(FATAL_ERROR \"installkey could not store the install path (set ORVANE_REGISTRY_FILE to use another key file)\")
  endif()")
