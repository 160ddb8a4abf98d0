set(VORLAN_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH "Folder that scripts/bootstrap fills")

find_package(Threads REQUIRED)
find_package(Boost 1.83.0 CONFIG REQUIRED COMPONENTS json system)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)

# ThreadSanitizer sees only the synchronisation of instrumented code. JSON values that share one
# memory resource count its owners inside the prebuilt JSON library, so the last owner's release
# looked unordered with the other threads' reads; for that build the library is compiled from its
# sources with the sanitizer instead.
if(VORLAN_TSAN)
  find_package(Boost 1.83.0 CONFIG REQUIRED COMPONENTS container)
  add_library(vorlan_boost_json STATIC "${PROJECT_SOURCE_DIR}/cmake/instrumented/boost_json.cpp")
  target_link_libraries(vorlan_boost_json PUBLIC Boost::headers Boost::container)
  set(VORLAN_BOOST_JSON $<BUILD_INTERFACE:vorlan_boost_json> $<INSTALL_INTERFACE:Boost::json>)
else()
  set(VORLAN_BOOST_JSON Boost::json)
endif()

add_library(vorlan_boost INTERFACE)
target_link_libraries(vorlan_boost INTERFACE Boost::headers ${VORLAN_BOOST_JSON} Boost::system Threads::Threads)
target_include_directories(vorlan_boost INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vorlan_link>)
if(VORLAN_SANITIZER_FLAGS)
  # Programs linking a sanitized build need the sanitizer runtime too, and an installed one is
  # compiled with the same sanitizer: inline library code their objects carry must be
  # instrumented as well, or ThreadSanitizer reports the library's own atomics as races. (In the
  # tree every target is compiled with the flags already.)
  target_link_options(vorlan_boost INTERFACE ${VORLAN_SANITIZER_FLAGS})
  target_compile_options(vorlan_boost INTERFACE $<INSTALL_INTERFACE:${VORLAN_SANITIZER_FLAGS}>)
endif()

if(VORLAN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VORLAN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VORLAN_BUILD_PYTHON)
  if(NOT Python_EXECUTABLE AND EXISTS "${VORLAN_DEPS_DIR}/python")
    file(STRINGS "${VORLAN_DEPS_DIR}/python" Python_EXECUTABLE LIMIT_COUNT 1)
  endif()
  find_package(Python 3.11 REQUIRED COMPONENTS Interpreter Development.Module)
  # The copy that scripts/bootstrap fetches comes before one of the system, but one that a packager
  # names (pybind11_DIR, CMAKE_PREFIX_PATH) comes first.
  find_package(pybind11 3.0 CONFIG REQUIRED HINTS "${VORLAN_DEPS_DIR}/pybind11/usr")
endif()
