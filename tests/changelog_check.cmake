# The newest entry of CHANGELOG.md is the version that project() sets, so
# that a release never goes out with its changes unlisted.
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
if(NOT headings)
  message(FATAL_ERROR "${CHANGELOG} has no '## VERSION - DATE' entry")
endif()
list(GET headings 0 newest)
if(NOT newest MATCHES "^## ${VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "the newest entry of ${CHANGELOG} is '${newest}', not '## ${VERSION} - YYYY-MM-DD'")
endif()
message(STATUS "CHANGELOG.md starts with ${VERSION}")
