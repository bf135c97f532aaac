# xsimd for the WebAssembly build (web/CMakeLists.txt points find_package here): Debian's headers,
# from a folder that holds them alone, since the host's C library headers beside them in
# /usr/include must not reach emscripten.
if(NOT TARGET xsimd)
    set(xsimdInclude ${CMAKE_BINARY_DIR}/xsimd-include)
    file(MAKE_DIRECTORY ${xsimdInclude})
    file(CREATE_LINK /usr/include/xsimd ${xsimdInclude}/xsimd SYMBOLIC)
    add_library(xsimd INTERFACE IMPORTED)
    set_target_properties(xsimd PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${xsimdInclude})
endif()
set(xsimd_FOUND TRUE)
