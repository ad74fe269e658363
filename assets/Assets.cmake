# The application's resources under ":/assets/": flags, symbols and the world's land made from the
# pinned npm packages, and the project's own artwork, registered by the library that uses them.
#
#   korvane_add_assets(<target>)

include(${CMAKE_CURRENT_LIST_DIR}/RequiredAssets.cmake)

function(korvane_add_assets target)
  set(src ${CMAKE_SOURCE_DIR}/assets)
  set(gen ${CMAKE_BINARY_DIR}/assets-resource)

  find_program(KORVANE_NODE node)
  find_program(KORVANE_RSVG_CONVERT rsvg-convert)
  if(NOT KORVANE_NODE)
    message(FATAL_ERROR "Node.js (node) is needed to build the assets; run scripts/setup.sh")
  endif()
  if(NOT KORVANE_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (librsvg2-bin) is needed to build the flags; run scripts/setup.sh")
  endif()

  # The pinned packages, installed once per lockfile (offline afterwards).
  execute_process(COMMAND bash ${src}/tools/npm-install.sh RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Installing the asset packages (npm ci --prefix assets) failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src}/package-lock.json)

  # The project's own files must be there before anything is built.
  set(own_sources)
  foreach(entry IN LISTS KORVANE_REQUIRED_ASSETS)
    if(entry MATCHES "^(images/[^/]+\\.svg|colors/[^/]+|icons/[^/]+\\.svg)$")
      if(NOT EXISTS ${src}/${entry})
        message(FATAL_ERROR "Missing asset ${entry}: no file assets/${entry}")
      endif()
      list(APPEND own_sources ${src}/${entry})
    endif()
  endforeach()

  set(manifest ${CMAKE_BINARY_DIR}/assets-manifest.txt)
  list(JOIN KORVANE_REQUIRED_ASSETS "\n" manifest_text)
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${manifest_text}\n")

  set(outputs)
  foreach(entry IN LISTS KORVANE_REQUIRED_ASSETS)
    list(APPEND outputs ${gen}/${entry})
  endforeach()
  add_custom_command(
    OUTPUT ${gen}/.stamp
    BYPRODUCTS ${outputs}
    COMMAND ${KORVANE_NODE} ${src}/tools/build-assets.mjs ${gen} ${manifest} ${KORVANE_ARTWORK_SIZE}
    COMMAND ${CMAKE_COMMAND} -E touch ${gen}/.stamp
    DEPENDS ${src}/tools/build-assets.mjs ${src}/package-lock.json ${manifest} ${own_sources}
    COMMENT "Building the assets (flags, symbols, artwork, the world's land)"
    VERBATIM)
  add_custom_target(${target}_assets DEPENDS ${gen}/.stamp)

  # A .qrc in a static library is never registered: qt_add_resources on the target registers it.
  # For a static library Qt compiles the resource in targets of its own; each of them reads the
  # generated files, so each waits for the step that makes them (Makefiles see the files only
  # through that order, Ninja through the byproducts as well).
  qt_add_resources(${target} "assets" PREFIX "/assets" BASE ${gen} FILES ${outputs}
    OUTPUT_TARGETS resource_targets)
  foreach(t IN ITEMS ${target} LISTS resource_targets)
    add_dependencies(${t} ${target}_assets)
  endforeach()
  target_compile_definitions(${target} PRIVATE KORVANE_ARTWORK_SIZE=${KORVANE_ARTWORK_SIZE})
endfunction()
