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
        if(NOT type MATCHES "^(INTERFACE_LIBRARY|UTILITY|OBJECT_LIBRARY)$")
            target_link_options(${target} PRIVATE --coverage)
        endif()
    endforeach()
    karvel_add_to_own_sources("^source/.*\\.(c|cpp)$" --coverage --coverage -fprofile-update=atomic -O0)
endfunction()
