# Compiles the artwork of resources/ into a target: the six PNG files as
# temp1..temp6, the 2x images and the knobs' film-strip packs at both densities,
# with their exact lengths as constants in the generated ArtworkSizes.h. CMake
# runs again whenever a file changes, so the lengths never go stale. The 2x
# film strips themselves stay out: the packs hold the same frames.
set(KARVEL_ARTWORK_FILES
    temp1 knob_amount.png
    temp2 background.png
    temp3 knob_output.png
    temp4 power_lit.png
    temp5 knob_snap.png
    temp6 tube_lit.png
    artwork2xBackground 2x/background.png
    artwork2xPower 2x/power_lit.png
    artwork2xTube 2x/tube_lit.png
    knobAmountPack knob_amount.pack
    knobSnapPack knob_snap.pack
    knobOutputPack knob_output.pack
    knobAmountPack2x 2x/knob_amount.pack
    knobSnapPack2x 2x/knob_snap.pack
    knobOutputPack2x 2x/knob_output.pack)

function(karvel_add_artwork target)
    set(resources ${CMAKE_SOURCE_DIR}/resources)
    set(header "#pragma once\n\n")
    set(pngs)
    set(digests "")
    set(files ${KARVEL_ARTWORK_FILES})
    while(files)
        list(POP_FRONT files symbol file)
        set(path ${resources}/${file})
        set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        if(EXISTS ${path})
            file(SIZE ${path} size)
            file(SHA1 ${path} digest)
            string(APPEND digests "${digest}")
        else()
            message(WARNING "Karvel: ${path} is missing")
            set(size 0)
        endif()
        string(APPEND header "constexpr int ${symbol}Size = ${size};\n")
        list(APPEND pngs ${path})
    endwhile()

    set(generated ${CMAKE_BINARY_DIR}/generated)
    file(CONFIGURE OUTPUT ${generated}/ArtworkSizes.h CONTENT "${header}")
    target_sources(${target} PRIVATE
        ${CMAKE_SOURCE_DIR}/source/editor/Artwork.cpp
        ${CMAKE_SOURCE_DIR}/source/editor/FilmStripPack.cpp)
    target_include_directories(${target} PUBLIC ${generated})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/source/editor/Artwork.cpp PROPERTIES
        OBJECT_DEPENDS "${pngs}"
        # The images' digest is on the command line so a compiler cache never
        # hands back an object holding older images.
        COMPILE_DEFINITIONS "KARVEL_RESOURCES_DIR=\"${resources}\";KARVEL_ARTWORK_DIGEST=${digests}")
endfunction()
