# Copies the Flash runtime's files from the cache into the application folder.
# file(COPY) skips files that are already there with the same time stamp.
if(NOT EXISTS ${FROM}/ruffle.js)
  message(STATUS "The Flash runtime is missing from ${FROM}: run scripts/deps to install it; "
                 "SWF movies cannot be played or drawn until then")
  return()
endif()
file(COPY ${FROM}/ DESTINATION ${TO} FILES_MATCHING
     PATTERN "*.js" PATTERN "*.wasm" PATTERN "LICENSE*" PATTERN "package.json")
