# zel_close_library_surface(<target> <version script>): a shared library that exports only
# what its version script names. Everything else is hidden (also inline code and the C++
# library's templates), and every symbol must resolve when it is linked; the sanitizer
# runtimes of clang come with the program only, so sanitized builds skip that check.
function(zel_close_library_surface target map)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  if(NOT ZEL_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
