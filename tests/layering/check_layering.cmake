# Checks the includes of the layers against the house rules: engine/ and media/ include
# neither Qt nor the forms layer nor displays/; displays/ reaches Qt only through the
# GDI and forms layers, so it includes no Qt header itself.
#   cmake -DROOT=<source tree> -P check_layering.cmake
# Fails, naming each offending line, when a rule is broken.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(qt_include [=[#[ 	]*include[ 	]*[<"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>"]*)[>"]]=])
set(forms_include [=[#[ 	]*include[ 	]*"platform/forms/]=])
set(displays_include [=[#[ 	]*include[ 	]*"displays/]=])

set(broken "")
# check(<folder> <rule text> <regex>...)
function(check folder rule)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      foreach(pattern IN LISTS ARGN)
        if(line MATCHES "${pattern}")
          file(RELATIVE_PATH name "${ROOT}" "${file}")
          list(APPEND broken "${name}: ${line} (${rule})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(broken "${broken}" PARENT_SCOPE)
endfunction()

foreach(folder engine media)
  check(${folder} "${folder}/ includes no Qt, forms or displays" "${qt_include}" "${forms_include}"
        "${displays_include}")
endforeach()
check(displays "displays/ reaches Qt through the GDI layer" "${qt_include}")

if(broken)
  list(JOIN broken "\n" text)
  message(FATAL_ERROR "Includes against the layering:\n${text}")
endif()
message(STATUS "Layering kept")
