# Builds Steinberg's VST3 validator from the SDK in KARVEL_VST3SDK_DIR as a
# project of its own, so the SDK's CMake options and targets stay out of ours.
# Defines the target karvel_vst3_validator and the path KARVEL_VST3_VALIDATOR.

include_guard(GLOBAL)
include(ExternalProject)

if(NOT EXISTS ${KARVEL_VST3SDK_DIR}/public.sdk/samples/vst-hosting/validator/CMakeLists.txt)
    message(FATAL_ERROR "No VST3 SDK with the validator in KARVEL_VST3SDK_DIR (${KARVEL_VST3SDK_DIR}); run scripts/setup.sh")
endif()

set(karvel_vst3sdk_binary_dir ${CMAKE_BINARY_DIR}/vst3sdk)
# The SDK puts its executables in bin/<build type>, and we always build it as Release.
set(KARVEL_VST3_VALIDATOR ${karvel_vst3sdk_binary_dir}/bin/Release/validator)

set(karvel_vst3sdk_cmake_args
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    # No editor support, example plug-ins or example hosts: they need GUI
    # packages and build time, and the validator uses none of them.
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF
    # Its self-test after linking would only slow every fresh build.
    -DSMTG_RUN_VST_VALIDATOR=OFF)
if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND karvel_vst3sdk_cmake_args
        -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
        -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

ExternalProject_Add(karvel_vst3_validator
    SOURCE_DIR ${KARVEL_VST3SDK_DIR}
    BINARY_DIR ${karvel_vst3sdk_binary_dir}
    PREFIX ${CMAKE_BINARY_DIR}/vst3sdk-prefix
    CMAKE_ARGS ${karvel_vst3sdk_cmake_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target validator
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${KARVEL_VST3_VALIDATOR})
