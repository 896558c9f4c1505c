# deb-date -- read by cpack before it makes the Debian package: the
# release's date, exported as SOURCE_DATE_EPOCH, which CPack gives every
# entry of the package and the package's install step its changelog.
set(SOURCE_DIR ${CPACK_VORN_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/release-date.cmake)
