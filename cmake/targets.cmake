# What the library targets carry to whoever links them, and how the shared libraries are made.
include(GenerateExportHeader)
include(GNUInstallDirs)

set(VEXA_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# The core is always an archive (position-independent and with hidden symbols, as every target
# of the project): in a shared build each interface library takes in the parts of it that it
# uses. The core's only mutable state, the instruction set its engine runs on, is chosen the same
# way by each copy (a test's forcing hook reaches its own copy only), so the two cannot disagree.
foreach(target vexa_dsp vexa_tessel vexa_quillon)
    target_compile_features(${target} PUBLIC cxx_std_20)
endforeach()
set_target_properties(vexa_dsp PROPERTIES EXPORT_NAME Dsp)
set_target_properties(vexa_tessel PROPERTIES EXPORT_NAME Tessel)
set_target_properties(vexa_quillon PROPERTIES EXPORT_NAME Quillon)

# One export macro, VEXA_EXPORT, for the public classes and functions of both interfaces.
set_target_properties(vexa_tessel vexa_quillon PROPERTIES DEFINE_SYMBOL VEXA_BUILDING_LIBRARY)
generate_export_header(vexa_tessel
    BASE_NAME VEXA
    EXPORT_FILE_NAME ${VEXA_GENERATED_INCLUDE_DIR}/vexa/export.h)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
               ${VEXA_GENERATED_INCLUDE_DIR}/vexa/version.h @ONLY)

# 0.x releases promise no binary compatibility across minor versions, so the soname carries the
# minor version until 1.0.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(VEXA_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
    set(VEXA_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

foreach(target vexa_tessel vexa_quillon)
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${VEXA_GENERATED_INCLUDE_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        # The declarations then carry no visibility attribute (GenerateExportHeader's switch).
        target_compile_definitions(${target} PUBLIC VEXA_STATIC_DEFINE)
    else()
        set_target_properties(${target} PROPERTIES
            VERSION ${PROJECT_VERSION} SOVERSION ${VEXA_SOVERSION})
    endif()
endforeach()

# The test suite and the benchmarks also reach into the interfaces' internal parts, which a
# shared library keeps hidden: in a shared build they link archives of the very same objects.
foreach(interface Tessel Quillon)
    string(TOLOWER vexa_${interface} target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        add_library(Vexa::${interface}Internals ALIAS ${target})
    else()
        add_library(${target}_internals STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
        target_include_directories(${target}_internals
            PUBLIC $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_features(${target}_internals PUBLIC cxx_std_20)
        target_link_libraries(${target}_internals PUBLIC vexa_dsp)
        add_library(Vexa::${interface}Internals ALIAS ${target}_internals)
    endif()
endforeach()
