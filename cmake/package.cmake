# Install rules and the package files: find_package(Vexa) from an install or from this build
# tree, and pkg-config's vexa.pc. Only the library is installed: no test, benchmark or example.
include(CMakePackageConfigHelpers)

set(VEXA_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexa)

# Static interfaces need the core's archive when a program links them; shared ones contain it.
set(installed vexa_tessel vexa_quillon)
get_target_property(type vexa_tessel TYPE)
if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND installed vexa_dsp)
    set(VEXA_PC_CFLAGS " -DVEXA_STATIC_DEFINE")
    set(VEXA_PC_LIBS " -lvexa_dsp")
endif()

install(TARGETS ${installed} EXPORT VexaTargets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vexa ${VEXA_GENERATED_INCLUDE_DIR}/vexa
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT VexaTargets NAMESPACE Vexa:: DESTINATION ${VEXA_CONFIG_DIR})
export(EXPORT VexaTargets NAMESPACE Vexa:: FILE ${PROJECT_BINARY_DIR}/VexaTargets.cmake)

# While the major version is 0 a minor version may break callers, so only the same minor
# version is compatible; from 1.0 on, the same major version.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(compatibility SameMinorVersion)
else()
    set(compatibility SameMajorVersion)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VexaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VexaConfig.cmake
    INSTALL_DESTINATION ${VEXA_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VexaConfigVersion.cmake
    COMPATIBILITY ${compatibility})
install(FILES ${PROJECT_BINARY_DIR}/VexaConfig.cmake ${PROJECT_BINARY_DIR}/VexaConfigVersion.cmake
        DESTINATION ${VEXA_CONFIG_DIR})

# The prefix is found from the file's own place, so the install may be moved or made with
# cmake --install --prefix.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH up /root/${pc_dir} /root)
string(REGEX REPLACE "/$" "" up ${up})
set(VEXA_PC_PREFIX "\${pcfiledir}/${up}")
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
        set(VEXA_PC_${dir} ${CMAKE_INSTALL_${dir}})
    else()
        set(VEXA_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexa.pc.in ${PROJECT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexa.pc DESTINATION ${pc_dir})
