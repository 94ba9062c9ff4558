# `make coverage`: gcov counters in our own code under source/, compiled at -O0
# so that each line and branch of the report is one of the source. The
# framework's code keeps the release build's flags (and so the compiler cache's
# objects); the report counts source/ only. The counters are updated atomically:
# the tests run blocks, editors and update checks on several threads at once,
# and counts lost between threads make gcov report impossible ones. Every
# target links gcov's runtime, the bundles included, so a bundle writes its
# counters when a host unloads it or exits normally.
option(KARVEL_COVERAGE "Count executed lines and branches of source/ with gcov" OFF)

function(karvel_instrument_own_sources)
    if(NOT KARVEL_COVERAGE)
        return()
    endif()
    karvel_collect_own_targets(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        if(NOT type STREQUAL "OBJECT_LIBRARY")
            target_link_options(${target} PRIVATE --coverage)
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(directory ${target} SOURCE_DIR)
        foreach(source IN LISTS sources)
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${directory})
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
            if(relative MATCHES "^source/.*\\.(c|cpp)$")
                get_source_file_property(options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
                if(NOT "--coverage" IN_LIST options)
                    set_property(SOURCE ${path} TARGET_DIRECTORY ${target}
                                 APPEND PROPERTY COMPILE_OPTIONS --coverage -fprofile-update=atomic -O0)
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
