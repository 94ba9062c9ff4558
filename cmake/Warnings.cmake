# Our own code builds with warnings as errors. juce_add_plugin and the console
# apps compile the framework's and the SDK's code into the same targets, and
# theirs keeps its warnings as they are, so the options go on our source files
# (those under source/, tools/, tests/ and bench/) rather than on the targets.
# Aggregates are filled from their first members on purpose (`Reply { 404 }`),
# the rest keeping their defaults, so that one warning of -Wextra stays off.
set(KARVEL_OWN_WARNING_OPTIONS -Wall -Wextra -Wno-missing-field-initializers -Werror)

function(karvel_collect_own_targets directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${subdirectory})
        if(relative MATCHES "^(source|tools|tests|bench)(/|$)")
            karvel_collect_own_targets(${subdirectory} more)
            list(APPEND targets ${more})
        endif()
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Appends options to each of our own source files whose project-relative path
# matches the pattern. A file that several targets compile already carries the
# marker option after the first and is left alone.
function(karvel_add_to_own_sources pattern marker)
    karvel_collect_own_targets(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(directory ${target} SOURCE_DIR)
        foreach(source IN LISTS sources)
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${directory})
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
            if(relative MATCHES "${pattern}")
                get_source_file_property(options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
                if(NOT "${marker}" IN_LIST options)
                    set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${ARGN})
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()

function(karvel_own_warnings_as_errors)
    karvel_add_to_own_sources("^(source|tools|tests|bench)/.*\\.(c|cpp|mm)$" -Werror ${KARVEL_OWN_WARNING_OPTIONS})
endfunction()
