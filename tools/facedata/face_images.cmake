include_guard(GLOBAL)
# The packaged face images that real-face tests read: fetched once per build folder by a ctest
# set-up step (tools/facedata/fetch_faces.sh), never kept in the tree.
set(ORVANE_FACE_IMAGES ${CMAKE_BINARY_DIR}/face-images CACHE PATH "Folder of the packaged face images for tests")

# orvane_face_image_tests(<test executable>): its tests run after the fetch.
function(orvane_face_image_tests target)
  get_property(registered GLOBAL PROPERTY orvane_face_images_fetch)
  if(NOT registered)
    add_test(NAME face_images_fetch
      COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch_faces.sh ${ORVANE_FACE_IMAGES})
    set_tests_properties(face_images_fetch PROPERTIES FIXTURES_SETUP face_images TIMEOUT 300)
    # The example photographs of dlib's source package hold most of the held-out split's people.
    add_test(NAME face_images_fetch_dlib
      COMMAND bash -c "bash \"$1\" \"$2\" || echo 'fetch_dlib_faces: could not fetch; the tests that need them skip' >&2"
              fetch ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch_dlib_faces.sh ${ORVANE_FACE_IMAGES})
    set_tests_properties(face_images_fetch_dlib PROPERTIES FIXTURES_SETUP face_images TIMEOUT 300)
    # The photo album's people are the second held-out split.
    add_test(NAME face_images_fetch_album
      COMMAND bash -c "bash \"$1\" \"$2\" || echo 'fetch_kphotoalbum: could not fetch; the tests that need it skip' >&2"
              fetch ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch_kphotoalbum.sh ${ORVANE_FACE_IMAGES})
    set_tests_properties(face_images_fetch_album PROPERTIES FIXTURES_SETUP face_images TIMEOUT 300)
    set_property(GLOBAL PROPERTY orvane_face_images_fetch TRUE)
  endif()
  # The tests are discovered at ctest time; the fixture is set on them afterwards.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_face_images.cmake)
  file(WRITE ${script} "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES FIXTURES_REQUIRED face_images)\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
