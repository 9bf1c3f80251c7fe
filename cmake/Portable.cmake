# The binaries we ship (the plug-ins, the standalone app, the tool) run on
# other distributions than the one that built them: they carry the C++
# runtime and the image and FLAC codecs inside them, and need at run time only
# glibc, libfreetype, libfontconfig and (the app) libasound. X11 and JACK are
# opened at run time by JUCE itself. The plug-ins export their entry points
# only (cmake/exports), so the runtime inside them is never seen by a host.
#
# zlib, libpng and libjpeg are built from Debian's sources as position-
# independent archives by scripts/codecs (Debian's own archives are not
# position-independent, so a plug-in cannot link them); FLAC and Ogg, used by
# the executables only, come from Debian's archives. The sanitizer builds link
# the system's shared libraries as before.
if(VORLUNE_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(VORLUNE_PORTABLE_DEFAULT OFF)
else()
    set(VORLUNE_PORTABLE_DEFAULT ON)
endif()
option(VORLUNE_PORTABLE "Link the C++ runtime and the codecs statically into the shipped binaries"
    ${VORLUNE_PORTABLE_DEFAULT})

# A cross build takes the codecs built for its own processor.
if(CMAKE_CROSSCOMPILING)
    set(VORLUNE_CODECS_DEFAULT "${CMAKE_CURRENT_SOURCE_DIR}/deps/codecs-${CMAKE_SYSTEM_PROCESSOR}")
else()
    set(VORLUNE_CODECS_DEFAULT "${CMAKE_CURRENT_SOURCE_DIR}/deps/codecs")
endif()
set(VORLUNE_CODECS_DIR "${VORLUNE_CODECS_DEFAULT}" CACHE PATH
    "Static position-independent zlib, libpng and libjpeg (scripts/codecs builds them)")

# lib<name>.a from the given folder, or from the system's when none is given.
function(vorlune_static_archive out name)
    if(ARGN)
        find_library(VORLUNE_STATIC_${name} NAMES lib${name}.a PATHS ${ARGN} NO_DEFAULT_PATH NO_CACHE)
    else()
        find_library(VORLUNE_STATIC_${name} NAMES lib${name}.a NO_CACHE)
    endif()
    if(NOT VORLUNE_STATIC_${name})
        message(FATAL_ERROR "lib${name}.a not found: run scripts/setup, which builds or installs it")
    endif()
    set(${out} "${VORLUNE_STATIC_${name}}" PARENT_SCOPE)
endfunction()

# Call after JUCE is added: JUCE links PNG and JPEG through a pkg-config
# target and zlib by name from juce_core; both are redirected to the archives.
macro(vorlune_link_codecs_statically)
    if(VORLUNE_PORTABLE)
        vorlune_static_archive(vorlune_png png16 "${VORLUNE_CODECS_DIR}/lib")
        vorlune_static_archive(vorlune_jpeg jpeg "${VORLUNE_CODECS_DIR}/lib")
        vorlune_static_archive(vorlune_z z "${VORLUNE_CODECS_DIR}/lib")
        vorlune_static_archive(vorlune_flac FLAC)
        vorlune_static_archive(vorlune_ogg ogg)

        # Their own headers, ahead of the system's (the same versions).
        set_property(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTY
            INTERFACE_INCLUDE_DIRECTORIES "${VORLUNE_CODECS_DIR}/include")
        set_property(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTY
            INTERFACE_LINK_LIBRARIES "${vorlune_png};${vorlune_jpeg};${vorlune_z};m")
        get_target_property(vorlune_core_links juce_core INTERFACE_LINK_LIBRARIES)
        list(TRANSFORM vorlune_core_links REPLACE "^z$" "${vorlune_z}")
        set_property(TARGET juce_core PROPERTY INTERFACE_LINK_LIBRARIES "${vorlune_core_links}")
        set(VORLUNE_FLAC_LIBRARIES "${vorlune_flac};${vorlune_ogg};m")
    else()
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
        set(VORLUNE_FLAC_LIBRARIES PkgConfig::FLAC)
    endif()
endmacro()

# A binary we ship: the C++ runtime and libgcc inside it (with the one glibc
# 2.36 function that runtime calls, source/platform/GlibcCompat.c), and linked
# as Debian hardens its own (relocations read-only, bound at load).
function(vorlune_shipped_binary target)
    if(TARGET ${target})
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
        if(VORLUNE_PORTABLE)
            target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
            # Objects, not an archive: the runtime that calls it is linked last.
            if(NOT TARGET vorlune_glibc_compat)
                add_library(vorlune_glibc_compat OBJECT "${PROJECT_SOURCE_DIR}/source/platform/GlibcCompat.c")
                target_compile_options(vorlune_glibc_compat PRIVATE -O2 -Wall -Wextra)
            endif()
            target_link_libraries(${target} PRIVATE vorlune_glibc_compat)
        endif()
    endif()
endfunction()
