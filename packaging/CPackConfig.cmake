# CPack's configuration for the .deb and the .rpm, read by scripts/make-packages.sh:
#   KARVEL_STAGE=... KARVEL_DOCS=... KARVEL_VERSION=... KARVEL_OUTPUT=...
#   cpack -G DEB|RPM --config packaging/CPackConfig.cmake
# KARVEL_STAGE holds what the package installs (the stripped bundles under
# usr/lib/vst3 and usr/lib/lv2), KARVEL_DOCS the files for /usr/share/doc/karvel.
foreach(setting KARVEL_STAGE KARVEL_VERSION KARVEL_OUTPUT KARVEL_DOCS)
    set(${setting} "$ENV{${setting}}")
    if(NOT ${setting})
        message(FATAL_ERROR "${setting} is not set")
    endif()
endforeach()

set(CPACK_PACKAGE_NAME karvel)
set(CPACK_PACKAGE_VERSION ${KARVEL_VERSION})
# What include(CPack) would fill in for a project; the packages' own file
# names come from the DEB-DEFAULT and RPM-DEFAULT settings below.
set(CPACK_PACKAGE_FILE_NAME karvel-${KARVEL_VERSION})
set(CPACK_SYSTEM_NAME Linux)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_PACKAGE_VENDOR "KESTRA-AUDIO")
set(CPACK_PACKAGE_CONTACT "KESTRA-AUDIO <support@kestra-audio.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.kestra-audio.com/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-band dynamics processor, VST3 and LV2 plug-in")
set(CPACK_PACKAGE_DESCRIPTION
    "Karvel splits the sound into three bands at 500 Hz and 4 kHz and gives each
band its own soft-knee compressor with an adaptive release, after a drive
stage and before an output gain. Three knobs set how hard it works (Amount),
how fast it recovers (Snap) and the level that comes out (Output).

This package installs the plug-in for every user, as a VST3 bundle in
/usr/lib/vst3 and as an LV2 bundle in /usr/lib/lv2, where VST3 and LV2
hosts find them.")
set(CPACK_PACKAGE_DIRECTORY ${KARVEL_OUTPUT})
set(CPACK_INSTALLED_DIRECTORIES "${KARVEL_STAGE};/;${KARVEL_DOCS};/usr/share/doc/karvel")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_SET_DESTDIR OFF)
set(CPACK_STRIP_FILES OFF)

# Debian. Depends comes from the bundles' needed libraries through
# dpkg-shlibdeps; libcurl is opened only when the window's update check asks.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# RPM. Requires comes from the bundles' needed libraries, by soname, as rpm's
# own dependency generator writes them; the bundles provide nothing to others.
# CPack has no setting for Recommends, so libcurl's line joins the preamble
# of rpmbuild's file below, by soname as distributions name it differently.
set(CPACK_RPM_FILE_NAME karvel-${KARVEL_VERSION}.x86_64.rpm)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_PACKAGE_URL ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/lib /usr/share/doc)
# The same stage gives the same .rpm: the build time and every file's time are
# SOURCE_DATE_EPOCH, the build host is fixed, and rpmbuild neither strips again
# nor adds build-id links of its own.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define debug_package %{nil}
%define __os_install_post %{nil}
%define _binary_payload w9.gzdio
Recommends: libcurl.so.4()(64bit)")
