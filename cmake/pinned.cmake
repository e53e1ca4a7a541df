# Pinned npm packages that scripts/setup fetches, checks and unpacks into the cache
# (the build never downloads). velan_pinned_package(PREFIX PIN FOLDER ENV FILE) sets
# PREFIX_VERSION and the cache entry PREFIX_DIR: the env variable ENV when set, else
# the same default folder as scripts/setup; FILE must exist in it.
function(velan_pinned_package prefix pin folder env file)
  file(STRINGS ${pin} version_line REGEX "^version=")
  string(REGEX REPLACE "^version=" "" version "${version_line}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pin})
  if(DEFINED ENV{${env}})
    set(default_dir "$ENV{${env}}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(default_dir "$ENV{XDG_CACHE_HOME}/velan/${folder}-${version}")
  else()
    set(default_dir "$ENV{HOME}/.cache/velan/${folder}-${version}")
  endif()
  set(${prefix}_DIR "${default_dir}" CACHE PATH "The unpacked ${folder} package")
  if(NOT EXISTS "${${prefix}_DIR}/${file}")
    message(FATAL_ERROR "${folder} ${version} is not installed in ${${prefix}_DIR}; run scripts/setup")
  endif()
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
endfunction()
