# The one warning set for every source of ours, in every target. JUCE's own
# sources keep JUCE's flags. CI turns warnings into errors (VORLUNE_WERROR).
option(VORLUNE_WERROR "Treat warnings in our sources as errors" OFF)

set(VORLUNE_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wdouble-promotion
    -Wnon-virtual-dtor -Woverloaded-virtual)
if(VORLUNE_WERROR)
    list(APPEND VORLUNE_WARNING_FLAGS -Werror)
endif()

# For targets made only of our sources.
add_library(vorlune_warnings INTERFACE)
target_compile_options(vorlune_warnings INTERFACE ${VORLUNE_WARNING_FLAGS})

# For our sources inside a target that also compiles JUCE's.
function(vorlune_strict_sources)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${VORLUNE_WARNING_FLAGS})
endfunction()
