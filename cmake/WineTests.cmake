# The tests of a cross build for Windows run under Wine. CTest starts every
# test program, and GoogleTest's listing of the tests (done when the tests
# run, not when they are built), through build/.../wine/wine.sh, which gives
# Wine a private prefix inside the build tree, created as part of the build.
# A ctest run starts a persistent wineserver for that prefix first and ends
# it (with anything left running) afterwards, so that the test programs do
# not each start and stop a server of their own.
find_program(TEXMILL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(TEXMILL_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT TEXMILL_WINE OR NOT TEXMILL_WINESERVER)
  message(WARNING "Wine not found: the Windows tests cannot run here")
  return()
endif()

set(TEXMILL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
set(TEXMILL_WINE_SCRIPT ${CMAKE_BINARY_DIR}/wine/wine.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine.sh.in ${TEXMILL_WINE_SCRIPT}
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CMAKE_CROSSCOMPILING_EMULATOR ${TEXMILL_WINE_SCRIPT})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# Under Wine the build machine's files are on drive Z:.
set(TEXMILL_TEST_ROOT "Z:")

add_custom_command(OUTPUT ${TEXMILL_WINE_PREFIX}/system.reg
  COMMAND ${TEXMILL_WINE_SCRIPT} --boot
  COMMENT "Creating the Wine prefix for the tests")
add_custom_target(wine_prefix ALL DEPENDS ${TEXMILL_WINE_PREFIX}/system.reg)

file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_PRE_TEST \"${TEXMILL_WINE_SCRIPT} --start\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"${TEXMILL_WINE_SCRIPT} --stop\")\n")
